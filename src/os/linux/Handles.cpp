#include "os/linux/Handles.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace linuxos {
namespace {

// The handles open now. Rows are made on several threads, each opening
// and closing its own handles, several times a row: the set is split by
// address into parts with a lock each, so threads seldom wait on each other.
struct LiveHandles {
  std::mutex mutex;
  std::unordered_set<const void*> set;
};

LiveHandles& Live(const void* handle) {
  static std::array<LiveHandles, 16> parts;
  // Objects are at least 16 bytes apart: the bits above those pick the part.
  return parts[(reinterpret_cast<std::uintptr_t>(handle) >> 4) % parts.size()];
}

}  // namespace

os::HANDLE Register(std::unique_ptr<Object> object) {
  LiveHandles& live = Live(object.get());
  const std::lock_guard<std::mutex> lock(live.mutex);
  live.set.insert(object.get());
  return object.release();
}

bool IsLive(os::HANDLE handle) {
  if (handle == nullptr) return false;
  LiveHandles& live = Live(handle);
  const std::lock_guard<std::mutex> lock(live.mutex);
  return live.set.count(handle) != 0;
}

}  // namespace linuxos

namespace os {

BOOL CloseHandle(HANDLE handle) {
  linuxos::LiveHandles& live = linuxos::Live(handle);
  {
    const std::lock_guard<std::mutex> lock(live.mutex);
    if (live.set.erase(handle) == 0) return 0;
  }
  delete static_cast<linuxos::Object*>(handle);
  return 1;
}

}  // namespace os
