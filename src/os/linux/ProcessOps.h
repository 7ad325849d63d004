// The Linux layer's process-status and tool-help functions. The core finds
// them through LoadLibraryW/GetProcAddress (Binding.cpp), as it finds
// PSAPI.dll's and kernel32.dll's on Windows.
#pragma once

#include "os/OsApi.h"

namespace linuxos {

os::BOOL EnumProcessModules(os::HANDLE process, os::HMODULE* modules, os::DWORD bytes,
                            os::DWORD* bytesNeeded);
os::DWORD GetModuleFileNameExW(os::HANDLE process, os::HMODULE module, char16_t* fileName,
                               os::DWORD size);
os::HANDLE CreateToolhelp32Snapshot(os::DWORD flags, os::DWORD processId);
os::BOOL Process32FirstW(os::HANDLE snapshot, os::ProcessEntry32W* entry);
os::BOOL Process32NextW(os::HANDLE snapshot, os::ProcessEntry32W* entry);

}  // namespace linuxos
