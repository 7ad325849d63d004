// Process access, run-time binding and version information: each operation
// is the Win32 function of the same name. Libraries are only ever loaded
// from the system directory, and the version functions are bound there at
// run time; without them each answers as a failed call.
#include "os/windows/SystemLibrary.h"
#include "os/windows/Win32.h"

namespace os {

namespace {

constexpr wchar_t kVersion[] = L"version.dll";

}  // namespace

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) {
  return ::OpenProcess(desiredAccess, inheritHandle, processId);
}

BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

BOOL ProcessImageIsLocal(HANDLE /*process*/) { return TRUE; }

DWORD ProcessImageHostPath(HANDLE /*process*/, char16_t* /*fileName*/, DWORD /*size*/) { return 0; }

void EndProcessLookups() {}

HMODULE LoadLibraryW(const char16_t* fileName) {
  return winos::SystemLibrary(winos::Wide(fileName));
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  // Both are "some function"; the caller casts to the real type it asked for.
  return reinterpret_cast<FARPROC>(::GetProcAddress(static_cast<::HMODULE>(module), procName));
}

DWORD GetFileVersionInfoSizeW(const char16_t* fileName, DWORD* handle) {
  static const auto size = winos::SystemFunction<decltype(&::GetFileVersionInfoSizeW)>(
      kVersion, "GetFileVersionInfoSizeW");
  if (size == nullptr) return 0;
  return size(winos::Wide(fileName), winos::Dword(handle));
}

BOOL GetFileVersionInfoW(const char16_t* fileName, DWORD handle, DWORD len, void* data) {
  static const auto read =
      winos::SystemFunction<decltype(&::GetFileVersionInfoW)>(kVersion, "GetFileVersionInfoW");
  if (read == nullptr) return 0;
  return read(winos::Wide(fileName), handle, len, data);
}

BOOL VerQueryValueW(const void* block, const char16_t* subBlock, void** buffer, UINT* len) {
  static const auto query =
      winos::SystemFunction<decltype(&::VerQueryValueW)>(kVersion, "VerQueryValueW");
  if (query == nullptr) return 0;
  return query(block, winos::Wide(subBlock), buffer, len);
}

}  // namespace os
