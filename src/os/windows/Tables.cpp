// The endpoint tables, from IP Helper bound at run time from the system
// directory. Without it a read fails as a refused call would.
#include "os/windows/SystemLibrary.h"
#include "os/windows/Win32.h"
// The IP Helper header needs the types of Win32.h first.
#include <iphlpapi.h>

namespace os {

namespace {

constexpr wchar_t kIpHelper[] = L"iphlpapi.dll";

}  // namespace

DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG family, int tableClass,
                          ULONG reserved) {
  static const auto read =
      winos::SystemFunction<decltype(&::GetExtendedTcpTable)>(kIpHelper, "GetExtendedTcpTable");
  if (read == nullptr) return kErrorNotSupported;
  return read(table, winos::Dword(size), order, family, static_cast<TCP_TABLE_CLASS>(tableClass),
              reserved);
}

DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG family, int tableClass,
                          ULONG reserved) {
  static const auto read =
      winos::SystemFunction<decltype(&::GetExtendedUdpTable)>(kIpHelper, "GetExtendedUdpTable");
  if (read == nullptr) return kErrorNotSupported;
  return read(table, winos::Dword(size), order, family, static_cast<UDP_TABLE_CLASS>(tableClass),
              reserved);
}

}  // namespace os
