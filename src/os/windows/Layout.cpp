// The core reads the platform's records through the declarations of
// os/OsApi.h; these checks make the build fail if the two ever part.
#include <cstddef>

#include "os/windows/Win32.h"
// The IP Helper and tool-help headers need the types of Win32.h first.
#include <iphlpapi.h>
#include <tlhelp32.h>

namespace {

// Both structs are given the same field name, so a field renamed on either side stops the build as
// surely as one that moved. Only the offset is compared, not the field's type, and the field's
// name becomes the failure message.
#define VANTRO_SAME_FIELD(ours, theirs, field) \
  static_assert(offsetof(ours, field) == offsetof(theirs, field), #field)

VANTRO_SAME_FIELD(os::MibTcpRowOwnerPid, MIB_TCPROW_OWNER_PID, dwState);
VANTRO_SAME_FIELD(os::MibTcpRowOwnerPid, MIB_TCPROW_OWNER_PID, dwLocalAddr);
VANTRO_SAME_FIELD(os::MibTcpRowOwnerPid, MIB_TCPROW_OWNER_PID, dwLocalPort);
VANTRO_SAME_FIELD(os::MibTcpRowOwnerPid, MIB_TCPROW_OWNER_PID, dwRemoteAddr);
VANTRO_SAME_FIELD(os::MibTcpRowOwnerPid, MIB_TCPROW_OWNER_PID, dwRemotePort);
VANTRO_SAME_FIELD(os::MibTcpRowOwnerPid, MIB_TCPROW_OWNER_PID, dwOwningPid);
// Rows lie back to back in a table, so equal offsets are not enough: a different row size would
// misplace every row after the first.
static_assert(sizeof(os::MibTcpRowOwnerPid) == sizeof(MIB_TCPROW_OWNER_PID));
// Pins where the first row begins, after the table's leading count.
VANTRO_SAME_FIELD(os::MibTcpTableOwnerPid, MIB_TCPTABLE_OWNER_PID, table);

VANTRO_SAME_FIELD(os::MibUdpRowOwnerPid, MIB_UDPROW_OWNER_PID, dwLocalAddr);
VANTRO_SAME_FIELD(os::MibUdpRowOwnerPid, MIB_UDPROW_OWNER_PID, dwLocalPort);
VANTRO_SAME_FIELD(os::MibUdpRowOwnerPid, MIB_UDPROW_OWNER_PID, dwOwningPid);
static_assert(sizeof(os::MibUdpRowOwnerPid) == sizeof(MIB_UDPROW_OWNER_PID));
VANTRO_SAME_FIELD(os::MibUdpTableOwnerPid, MIB_UDPTABLE_OWNER_PID, table);

VANTRO_SAME_FIELD(os::ProcessEntry32W, PROCESSENTRY32W, dwSize);
VANTRO_SAME_FIELD(os::ProcessEntry32W, PROCESSENTRY32W, th32ProcessID);
// This field is pointer-sized, so on 64-bit Windows padding precedes it and every later offset
// depends on its declared width.
VANTRO_SAME_FIELD(os::ProcessEntry32W, PROCESSENTRY32W, th32DefaultHeapID);
VANTRO_SAME_FIELD(os::ProcessEntry32W, PROCESSENTRY32W, th32ParentProcessID);
VANTRO_SAME_FIELD(os::ProcessEntry32W, PROCESSENTRY32W, pcPriClassBase);
VANTRO_SAME_FIELD(os::ProcessEntry32W, PROCESSENTRY32W, dwFlags);
VANTRO_SAME_FIELD(os::ProcessEntry32W, PROCESSENTRY32W, szExeFile);
// On 64-bit Windows the name starts at 44 and takes 260 * 2 bytes, ending at 564; alignment to 8
// rounds that up to 568.
static_assert(sizeof(os::ProcessEntry32W) == sizeof(PROCESSENTRY32W));
#ifdef _WIN64
// Process32FirstW on 64-bit Windows refuses any other dwSize.
static_assert(sizeof(os::ProcessEntry32W) == 568);
#endif

// Dword() in Win32.h reinterprets pointers between the two DWORD types, which needs equal widths.
static_assert(sizeof(os::DWORD) == sizeof(::DWORD));
static_assert(sizeof(os::HANDLE) == sizeof(::HANDLE));
static_assert(sizeof(os::HMODULE) == sizeof(::HMODULE));
// The wrappers hand these numbers to Windows unchanged, so each has to equal the platform's own.
static_assert(os::kTcpTableOwnerPidAll == TCP_TABLE_OWNER_PID_ALL);
static_assert(os::kUdpTableOwnerPid == UDP_TABLE_OWNER_PID);
static_assert(os::kAfInet == AF_INET);
static_assert(os::kTh32csSnapProcess == TH32CS_SNAPPROCESS);
static_assert(os::kProcessQueryInformation == PROCESS_QUERY_INFORMATION);
static_assert(os::kProcessVmRead == PROCESS_VM_READ);
static_assert(os::kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);

#undef VANTRO_SAME_FIELD

}  // namespace
