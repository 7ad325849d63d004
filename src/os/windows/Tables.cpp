// The endpoint tables, straight from IP Helper.
#include "os/windows/Win32.h"
// The IP Helper header needs the types of Win32.h first.
#include <iphlpapi.h>

namespace os {

DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG family, int tableClass,
                          ULONG reserved) {
  return ::GetExtendedTcpTable(table, winos::Dword(size), order, family,
                               static_cast<TCP_TABLE_CLASS>(tableClass), reserved);
}

DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG family, int tableClass,
                          ULONG reserved) {
  return ::GetExtendedUdpTable(table, winos::Dword(size), order, family,
                               static_cast<UDP_TABLE_CLASS>(tableClass), reserved);
}

}  // namespace os
