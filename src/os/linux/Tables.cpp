// os::GetExtendedTcpTable / os::GetExtendedUdpTable for Linux.
//
// The core asks twice per table: once for the size, once to fill. Reading
// the table (dump plus fd scan) is the expensive part, so the table built by
// a size call is kept as pending and a fill call shortly after uses it. The
// TCP read lists the UDP sockets too (see BuildTable); that list is kept as
// the UDP table read ahead, for the UDP size call that follows at once.
#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "os/OsApi.h"
#include "os/linux/Beside.h"
#include "os/linux/Endpoint.h"
#include "os/linux/HugePages.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/Netlink.h"
#include "os/linux/ProcNet.h"
#include "os/linux/SocketOwners.h"

namespace {

using Clock = std::chrono::steady_clock;
using linuxos::EndpointRecord;

// Older than this, a pending table no longer stands for "now".
constexpr auto kPendingLifetime = std::chrono::seconds(1);
// A table read ahead serves only a read that comes right after the one that
// made it (the core reads UDP as soon as it has the TCP rows).
constexpr auto kReadAheadLifetime = std::chrono::milliseconds(250);

struct Pending {
  std::vector<EndpointRecord> records;
  Clock::time_point builtAt{};
  bool valid = false;
  bool readAhead = false;  // made by the other table's read: a size call may take it
};

Pending& PendingFor(bool tcp) {
  static Pending tcpPending;
  static Pending udpPending;
  return tcp ? tcpPending : udpPending;
}

bool ReadEndpoints(bool tcp, std::size_t expected, std::vector<EndpointRecord>& records) {
  records.reserve(expected);
  linuxos::AdviseHugePages(records.data(), expected * sizeof(EndpointRecord));
  const bool dumped = !linuxos::Failing(linuxos::Op::Netlink) &&
                      linuxos::DumpEndpoints(tcp ? IPPROTO_TCP : IPPROTO_UDP, records);
  if (dumped) return true;
  records.clear();
  return linuxos::ReadProcNet(tcp, records);
}

// Nothing when neither the dump nor the /proc/net files can be read: an
// empty table would claim a machine without endpoints.
std::optional<std::vector<EndpointRecord>> BuildTable(bool tcp) {
  // Only the UDP read that follows this TCP read may take what it makes.
  if (tcp && PendingFor(false).readAhead) PendingFor(false) = Pending{};
  const linuxos::ExpectedCounts expected = linuxos::ExpectedEndpoints();
  // The UDP read follows the TCP one. Listing the UDP sockets before the
  // fd scan lets that read reuse the scan for sockets no scan can place
  // (another user's): only a socket opened since then needs a scan again.
  // That list, with the owners the scan gave it, is the UDP table read ahead.
  // The kernel answers the two dumps side by side.
  std::vector<EndpointRecord> udpBefore;
  bool udpListed = false;
  std::optional<linuxos::Beside> udpDump;
  if (tcp) udpDump.emplace([&] { udpListed = ReadEndpoints(false, expected.udp, udpBefore); });
  std::vector<EndpointRecord> records;
  const bool listed = ReadEndpoints(tcp, tcp ? expected.tcp : expected.udp, records);
  if (udpDump) udpDump->Join();
  if (!listed) return std::nullopt;
  if (udpListed) {
    linuxos::AssignOwners({&records, &udpBefore}, linuxos::ProcRoot());
    PendingFor(false) = Pending{std::move(udpBefore), Clock::now(), true, true};
  } else {
    linuxos::AssignOwners({&records}, linuxos::ProcRoot());
  }
  return records;
}

void WriteTcp(void* table, const std::vector<EndpointRecord>& records) {
  auto* bytes = static_cast<unsigned char*>(table);
  const os::DWORD count = static_cast<os::DWORD>(records.size());
  std::memcpy(bytes, &count, sizeof count);
  bytes += offsetof(os::MibTcpTableOwnerPid, table);
  for (const EndpointRecord& r : records) {
    const os::MibTcpRowOwnerPid row{r.state,      r.localAddr,  r.localPort,
                                    r.remoteAddr, r.remotePort, r.pid};
    std::memcpy(bytes, &row, sizeof row);
    bytes += sizeof row;
  }
}

void WriteUdp(void* table, const std::vector<EndpointRecord>& records) {
  auto* bytes = static_cast<unsigned char*>(table);
  const os::DWORD count = static_cast<os::DWORD>(records.size());
  std::memcpy(bytes, &count, sizeof count);
  bytes += offsetof(os::MibUdpTableOwnerPid, table);
  for (const EndpointRecord& r : records) {
    const os::MibUdpRowOwnerPid row{r.localAddr, r.localPort, r.pid};
    std::memcpy(bytes, &row, sizeof row);
    bytes += sizeof row;
  }
}

os::DWORD GetTable(bool tcp, void* table, os::DWORD* size, os::ULONG family, int tableClass) {
  if (linuxos::Failing(tcp ? linuxos::Op::GetExtendedTcpTable : linuxos::Op::GetExtendedUdpTable))
    return os::kErrorNotSupported;
  const int expectedClass = tcp ? os::kTcpTableOwnerPidAll : os::kUdpTableOwnerPid;
  if (size == nullptr || family != os::kAfInet || tableClass != expectedClass)
    return os::kErrorInvalidParameter;

  Pending& pending = PendingFor(tcp);
  const Clock::time_point now = Clock::now();
  std::vector<EndpointRecord> records;
  Clock::time_point builtAt = now;
  const bool usePending =
      pending.valid &&
      (table != nullptr ? now - pending.builtAt <= kPendingLifetime
                        : pending.readAhead && now - pending.builtAt <= kReadAheadLifetime);
  if (usePending) {
    records = std::move(pending.records);
    builtAt = pending.builtAt;
    // The read ahead was the scan's one second use.
    if (pending.readAhead) linuxos::EndScanSharing();
  }
  pending = Pending{};
  if (!usePending) {
    std::optional<std::vector<EndpointRecord>> built = BuildTable(tcp);
    if (!built) return os::kErrorNotSupported;
    records = std::move(*built);
    // Counted from the end of the read, so a slow read on a big machine is
    // still fresh for the fill call that follows it.
    builtAt = Clock::now();
  }

  const std::size_t rowBytes = tcp ? sizeof(os::MibTcpRowOwnerPid) : sizeof(os::MibUdpRowOwnerPid);
  const std::size_t header =
      tcp ? offsetof(os::MibTcpTableOwnerPid, table) : offsetof(os::MibUdpTableOwnerPid, table);
  if (records.size() > (std::numeric_limits<os::DWORD>::max() - header) / rowBytes)
    return os::kErrorNotSupported;
  const auto needed = static_cast<os::DWORD>(header + records.size() * rowBytes);
  if (table == nullptr || *size < needed) {
    *size = needed;
    pending = Pending{std::move(records), builtAt, true};
    return os::kErrorInsufficientBuffer;
  }
  if (tcp)
    WriteTcp(table, records);
  else
    WriteUdp(table, records);
  return os::kNoError;
}

}  // namespace

namespace linuxos {

void DropKeptTables() {
  PendingFor(true) = Pending{};
  PendingFor(false) = Pending{};
  EndScanSharing();
}

}  // namespace linuxos

namespace os {

DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL /*order*/, ULONG family, int tableClass,
                          ULONG /*reserved*/) {
  return GetTable(true, table, size, family, tableClass);
}

DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL /*order*/, ULONG family, int tableClass,
                          ULONG /*reserved*/) {
  return GetTable(false, table, size, family, tableClass);
}

}  // namespace os
