// Every HANDLE the Linux layer gives out points to an Object it owns. Live
// handles are registered, so CloseHandle of a stale or foreign value fails
// as on Windows instead of freeing memory twice.
#pragma once

#include <memory>

#include "os/OsApi.h"

namespace linuxos {

class Object {
 public:
  Object() = default;
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
};

os::HANDLE Register(std::unique_ptr<Object> object);

// The live object behind a handle, if it is of type T.
template <typename T>
T* Lookup(os::HANDLE handle);

bool IsLive(os::HANDLE handle);

template <typename T>
T* Lookup(os::HANDLE handle) {
  if (!IsLive(handle)) return nullptr;
  return dynamic_cast<T*>(static_cast<Object*>(handle));
}

}  // namespace linuxos
