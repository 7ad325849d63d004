// Process access, run-time binding and version information: each operation
// is the Win32 function of the same name.
#include "os/windows/Win32.h"

namespace os {

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) {
  return ::OpenProcess(desiredAccess, inheritHandle, processId);
}

BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

BOOL ProcessImageIsLocal(HANDLE /*process*/) { return TRUE; }

HMODULE LoadLibraryW(const char16_t* fileName) { return ::LoadLibraryW(winos::Wide(fileName)); }

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  // Both are "some function"; the caller casts to the real type it asked for.
  return reinterpret_cast<FARPROC>(::GetProcAddress(static_cast<::HMODULE>(module), procName));
}

DWORD GetFileVersionInfoSizeW(const char16_t* fileName, DWORD* handle) {
  return ::GetFileVersionInfoSizeW(winos::Wide(fileName), winos::Dword(handle));
}

BOOL GetFileVersionInfoW(const char16_t* fileName, DWORD handle, DWORD len, void* data) {
  return ::GetFileVersionInfoW(winos::Wide(fileName), handle, len, data);
}

BOOL VerQueryValueW(const void* block, const char16_t* subBlock, void** buffer, UINT* len) {
  return ::VerQueryValueW(block, winos::Wide(subBlock), buffer, len);
}

}  // namespace os
