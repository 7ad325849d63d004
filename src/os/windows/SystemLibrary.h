// Functions of libraries that are not KnownDLLs, bound at run time from the
// system directory only. The loader would otherwise look in the exe's own
// folder first, where anyone could have put a DLL of the same name.
#pragma once

#include <windows.h>

namespace winos {

// The library loaded from the system directory, once per run; nullptr when
// it cannot be had there.
HMODULE SystemLibrary(const wchar_t* name);

// The exported function `procName` of the system library `library`, cast to
// its real type; nullptr when either is missing.
template <typename Fn>
Fn SystemFunction(const wchar_t* library, const char* procName) {
  const HMODULE module = SystemLibrary(library);
  if (module == nullptr) return nullptr;
  // FARPROC is "some function"; the cast back to the real type is how run-time
  // binding works.
  using Generic = void (*)();
  return reinterpret_cast<Fn>(reinterpret_cast<Generic>(::GetProcAddress(module, procName)));
}

}  // namespace winos
