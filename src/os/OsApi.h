// The operating-system operations the core calls, declared once.
//
// Names, argument orders, return codes and record layouts follow the Win32
// functions of the same names, because the Windows build forwards to those
// functions unchanged. The Linux layer (src/os/linux) and the programmable
// fake (src/os/fake) implement the same contracts; the build links exactly one.
// Texts are UTF-16 (char16_t), which is what wchar_t is on Windows.
//
// One refresh, followed from the kernel to the window
// ---------------------------------------------------
// The click (or F5, or the window's creation) runs TForm1::B_RefreshClick
// (src/ui/qt/Unit1.cpp, src/ui/win32/Form1.cpp), which hands a list to
// RefreshConnectionList (src/core/Refresh.cpp). Everything between those two
// ends is the same code on both systems; only the functions declared below
// differ. One TCP endpoint takes these shapes on its way:
//
// On Windows
//   1. GetExtendedTcpTable / GetExtendedUdpTable (src/os/windows/Tables.cpp):
//      the system's own MIB_TCPTABLE_OWNER_PID bytes, from iphlpapi.dll bound
//      at run time, passed through untouched.
//   2. GetConnections (src/core/EnumerateConnections.cpp): ReadTable asks
//      once for the size and once to fill (again when the table grew
//      between the two), and each MIB row becomes a TConnection.
//   3. RefreshConnectionList (src/core/Refresh.cpp): ReadOwnerTexts looks
//      the process up (GetProcessImage: OpenProcess, and EnumProcessModules /
//      GetModuleFileNameExW bound by src/core/RuntimeBinding.cpp from
//      PSAPI; the snapshot's name when the path is blank) and its
//      description (GetFileDescription: GetFileVersionInfoW and
//      VerQueryValueW, src/os/windows/Processes.cpp); FieldText makes one
//      text per column of src/core/Columns.h. A big table's rows are made
//      by the calling thread and up to three helpers at once
//      (src/core/InOrder.h), and go into the list in the table's order:
//      so every function below that a row calls may be called from several
//      threads at a time.
//   4. The list (src/core/ConnectionList.h): ListViewList
//      (src/ui/win32/ListViewList.cpp) fills a spare RowStore
//      (src/ui/common/RowStore.h), swaps it in and gives the list view only
//      the row count; the view asks for each text it draws through
//      LVN_GETDISPINFOW (TForm1::GiveRowText, src/ui/win32/Form1Rows.cpp).
//
// On Linux
//   1. A socket-diagnostics netlink record (inet_diag_msg) in the kernel's
//      dump: DumpEndpoints (src/os/linux/Netlink.cpp) sends the request and
//      ParseInetDiag (src/os/linux/InetDiagParse.cpp) reads each reply.
//      Without netlink, ReadProcNet (src/os/linux/ProcNet.cpp) reads
//      /proc/net/tcp{,6} instead.
//   2. linuxos::EndpointRecord (src/os/linux/Endpoint.h): the endpoint
//      already in the MIB rows' numbering and byte order, plus its socket
//      inode, the one fact a MIB row has no room for. AssignOwners
//      (src/os/linux/SocketOwners.cpp) joins inodes to pids in one pass over
//      /proc/*/fd, processes read on several threads at once, and holds
//      each owner's exe link open for the rows' openings until the refresh
//      calls EndProcessLookups. The TCP and UDP dumps run side by side.
//   3. The Win32 MIB row bytes: GetTable (src/os/linux/Tables.cpp) writes
//      the records as MIB_TCPTABLE_OWNER_PID, the shape step 2 on Windows
//      reads; from here on the path is the Windows one, steps 2 and 3, with
//      the process calls answered by src/os/linux/Process.cpp (/proc/PID/exe),
//      the run-time binding by Binding.cpp, the snapshot by Snapshot.cpp and
//      the version calls by Version.cpp.
//   4. The list: ConnectionModel::BatchFill (src/ui/qt/ConnectionModel.h)
//      fills the model's RowStore (src/ui/common/RowStore.h) inside one
//      model reset; the Qt view (ReportView, src/ui/qt/ReportView.cpp)
//      reads ConnectionModel::data, which makes a QString of a text only
//      when it is drawn.
//
// Why each shape exists
// - The Win32-shaped seam stays: the core is written once against the
//   Windows contracts (sizes, error codes, row layouts), so the same core
//   code, and the same fault tests against the programmable fake
//   (src/os/fake: a table that grows, a call that fails), serve both
//   systems. The Linux layer's cost is one copy of each record into a row.
// - EndpointRecord is the Linux layer's own: both readers (netlink and
//   /proc/net) produce it and the owner join needs its inode.
// - A table is kept "pending" between the size call and the fill call
//   (src/os/linux/Tables.cpp): on Windows each call asks the system afresh;
//   on Linux a table is the whole dump and /proc scan, too dear to make
//   twice. The table the size call built answers the fill call that
//   follows within a second, so each refresh reads each table once, and
//   the size it reported is the size it fills. The TCP read lists the UDP
//   sockets too (its /proc scan places them), and that list answers the
//   UDP read that comes right after it.
// - The version block is encoded by Version.cpp (os::common::Encode,
//   src/os/common/VersionBlock.cpp) and decoded again by the core's
//   GetFileDescription through VerQueryValueW: the core's lookup of the
//   translation and of FileDescription and CompanyName, and its fault
//   paths (no block, no translation, no description), are then the ones
//   Windows runs, tested once on both systems. The package index answers
//   with a package's summary and maker, which are put in that block.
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

// Not a Win32 function: the refresh has opened every process it will.
// Windows keeps nothing for the openings and does nothing here; on Linux
// the table read holds the exe link of each socket's holder open for them
// and closes them here, so a refresh leaves no descriptor behind.
void EndProcessLookups();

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
