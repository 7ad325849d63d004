#include "os/linux/Handles.h"

#include <unordered_set>

namespace linuxos {
namespace {

std::unordered_set<const void*>& Live() {
  static std::unordered_set<const void*> live;
  return live;
}

}  // namespace

os::HANDLE Register(std::unique_ptr<Object> object) {
  Object* raw = object.release();
  Live().insert(raw);
  return raw;
}

bool IsLive(os::HANDLE handle) { return handle != nullptr && Live().count(handle) != 0; }

}  // namespace linuxos

namespace os {

BOOL CloseHandle(HANDLE handle) {
  if (!linuxos::IsLive(handle)) return 0;
  linuxos::Live().erase(handle);
  delete static_cast<linuxos::Object*>(handle);
  return 1;
}

}  // namespace os
