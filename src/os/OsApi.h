// The operating-system operations the core calls, declared once.
//
// Names, argument orders, return codes and record layouts follow the Win32
// functions of the same names, because the Windows build forwards to those
// functions unchanged. The Linux layer (src/os/linux) and the programmable
// fake (src/os/fake) implement the same contracts; the build links exactly one.
// Texts are UTF-16 (char16_t), which is what wchar_t is on Windows.
#pragma once

#include <cstdint>

namespace os {

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using HANDLE = void*;
using HMODULE = void*;
using FARPROC = void (*)();

inline constexpr DWORD kNoError = 0;
inline constexpr DWORD kErrorInsufficientBuffer = 122;
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorNotSupported = 50;

inline constexpr ULONG kAfInet = 2;
inline constexpr int kTcpTableOwnerPidAll = 5;
inline constexpr int kUdpTableOwnerPid = 1;

inline constexpr DWORD kProcessQueryInformation = 0x0400;
inline constexpr DWORD kProcessVmRead = 0x0010;
inline constexpr DWORD kTh32csSnapProcess = 2;

// CreateToolhelp32Snapshot's failure value; OpenProcess fails with nullptr.
// The platform defines it as this integer, so the cast is the contract.
inline HANDLE InvalidHandleValue() {
  return reinterpret_cast<HANDLE>(~std::uintptr_t{0});  // NOLINT(performance-no-int-to-ptr)
}

// MIB_TCPROW_OWNER_PID / MIB_TCPTABLE_OWNER_PID. Addresses are IPv4 in
// network byte order; ports are network-order 16-bit values in the low half.
struct MibTcpRowOwnerPid {
  DWORD dwState;
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwRemoteAddr;
  DWORD dwRemotePort;
  DWORD dwOwningPid;
};
struct MibTcpTableOwnerPid {
  DWORD dwNumEntries;
  MibTcpRowOwnerPid table[1];
};

// MIB_UDPROW_OWNER_PID / MIB_UDPTABLE_OWNER_PID.
struct MibUdpRowOwnerPid {
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwOwningPid;
};
struct MibUdpTableOwnerPid {
  DWORD dwNumEntries;
  MibUdpRowOwnerPid table[1];
};

inline constexpr unsigned kMaxPath = 260;

// PROCESSENTRY32W, laid out as the platform lays it out: 556 bytes with
// 32-bit pointers, 568 with 64-bit ones.
struct ProcessEntry32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  std::uintptr_t th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  std::int32_t pcPriClassBase;
  DWORD dwFlags;
  char16_t szExeFile[kMaxPath];
};

// Endpoint tables. With table == nullptr (or *size too small) they store the
// needed size in *size and return kErrorInsufficientBuffer; with a large
// enough table they fill it and return kNoError.
DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG family, int tableClass,
                          ULONG reserved);
DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG family, int tableClass,
                          ULONG reserved);

// Processes. OpenProcess gives nullptr when access is refused or the id is
// not a live process.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
BOOL CloseHandle(HANDLE handle);

// Not a Win32 function: nonzero when the executable of the open process is
// the file that its module path names for this program. Windows has one
// file system view for all processes and always answers TRUE; on Linux a
// process in another mount namespace may run another file under that path.
BOOL ProcessImageIsLocal(HANDLE process);

// Not a Win32 function: when the module path names the executable only in
// the process's own view of the file system (a sandboxed app's /app/...),
// the path here of the very file it runs, with its length in characters; 0
// when there is no such proven file. Windows has one view and answers 0.
DWORD ProcessImageHostPath(HANDLE process, char16_t* fileName, DWORD size);

// Run-time binding. Library names compare without regard to case.
HMODULE LoadLibraryW(const char16_t* fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);

// The functions bound at run time: "PSAPI.dll" exports the first two,
// "kernel32.dll" the three tool-help ones.
using EnumProcessModulesFn = BOOL (*)(HANDLE process, HMODULE* modules, DWORD bytes,
                                      DWORD* bytesNeeded);
using GetModuleFileNameExWFn = DWORD (*)(HANDLE process, HMODULE module, char16_t* fileName,
                                         DWORD size);
using CreateToolhelp32SnapshotFn = HANDLE (*)(DWORD flags, DWORD processId);
using Process32FirstWFn = BOOL (*)(HANDLE snapshot, ProcessEntry32W* entry);
using Process32NextWFn = BOOL (*)(HANDLE snapshot, ProcessEntry32W* entry);

// Version information. Each returns 0 on failure. VerQueryValueW's *len is
// in characters for string values and in bytes for binary ones.
DWORD GetFileVersionInfoSizeW(const char16_t* fileName, DWORD* handle);
BOOL GetFileVersionInfoW(const char16_t* fileName, DWORD handle, DWORD len, void* data);
BOOL VerQueryValueW(const void* block, const char16_t* subBlock, void** buffer, UINT* len);

}  // namespace os
