// The endpoint tables against the real OS: sockets the test owns on
// 127.0.0.1, read through the os:: functions and through the core, once from
// the socket-diagnostics dump and once from the /proc/net reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "core/EnumerateConnections.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/TablesTestSockets.h"

namespace {

using namespace tablestest;

// The dump as one request for both families, the dump asked family by
// family (as on a kernel that refuses the first), and the /proc/net files.
enum class Source { Netlink, NetlinkByFamily, ProcNet };

std::uint32_t OwnPid() { return static_cast<std::uint32_t>(::getpid()); }

class RealTables : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    linuxos::ClearFaults();
    // Each test reads the sockets it has just made, not a table an earlier
    // test's read kept for the read after it.
    linuxos::DropKeptTables();
    if (GetParam() == Source::NetlinkByFamily)
      linuxos::SetFault(linuxos::Op::NetlinkBothFamilies, linuxos::Fault::Fail);
    if (GetParam() == Source::ProcNet)
      linuxos::SetFault(linuxos::Op::Netlink, linuxos::Fault::Fail);
  }
  void TearDown() override { linuxos::ClearFaults(); }

  static std::vector<os::MibTcpRowOwnerPid> Tcp() {
    auto rows = ReadTcpTable();
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(std::vector<os::MibTcpRowOwnerPid>{});
  }
  static std::vector<os::MibUdpRowOwnerPid> Udp() {
    auto rows = ReadUdpTable();
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(std::vector<os::MibUdpRowOwnerPid>{});
  }
  // Rows whose local end is addr:port.
  static std::vector<os::MibTcpRowOwnerPid> TcpAt(std::uint32_t addr, std::uint16_t port) {
    std::vector<os::MibTcpRowOwnerPid> found;
    for (const auto& r : Tcp())
      if (r.dwLocalAddr == addr && r.dwLocalPort == RawPort(port)) found.push_back(r);
    return found;
  }
  // The rows of one connection: another socket of the machine may share
  // either local port with another remote end, in any state.
  static std::vector<os::MibTcpRowOwnerPid> TcpBetween(std::uint32_t addr, std::uint16_t port,
                                                       std::uint32_t remoteAddr,
                                                       std::uint16_t remotePort) {
    std::vector<os::MibTcpRowOwnerPid> found = TcpAt(addr, port);
    std::erase_if(found, [&](const os::MibTcpRowOwnerPid& r) {
      return r.dwRemoteAddr != remoteAddr || r.dwRemotePort != RawPort(remotePort);
    });
    return found;
  }
};

TEST_P(RealTables, OwnListenerIsAListeningRowWithOwnPid) {
  UniqueFd listener = BoundIpv4(SOCK_STREAM);
  ASSERT_TRUE(listener.Valid());
  // Another test's socket may share the local port in another state (a
  // closed connection waiting out TIME_WAIT): the listener is the LISTEN row.
  auto rows = TcpAt(Loopback(), LocalPort(listener));
  std::erase_if(rows, [](const os::MibTcpRowOwnerPid& r) { return r.dwState != 2u; });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dwRemoteAddr, 0u);
  EXPECT_EQ(rows[0].dwRemotePort, 0u);
  EXPECT_EQ(rows[0].dwOwningPid, OwnPid());
}

TEST_P(RealTables, EstablishedPairGivesTwoEstablishedRows) {
  UniqueFd listener = BoundIpv4(SOCK_STREAM);
  const std::uint16_t serverPort = LocalPort(listener);
  UniqueFd client = ConnectIpv4(serverPort);
  UniqueFd server = Accept(listener);
  ASSERT_TRUE(client.Valid() && server.Valid());
  const std::uint16_t clientPort = LocalPort(client);

  const auto clientRows = TcpBetween(Loopback(), clientPort, Loopback(), serverPort);
  ASSERT_EQ(clientRows.size(), 1u);
  EXPECT_EQ(clientRows[0].dwState, 5u);
  EXPECT_EQ(clientRows[0].dwOwningPid, OwnPid());

  const auto acceptedRows = TcpBetween(Loopback(), serverPort, Loopback(), clientPort);
  ASSERT_EQ(acceptedRows.size(), 1u);
  EXPECT_EQ(acceptedRows[0].dwState, 5u);
  EXPECT_EQ(acceptedRows[0].dwOwningPid, OwnPid());
  // The listener stays, beside the connection it accepted.
  const auto listening = TcpBetween(Loopback(), serverPort, 0, 0);
  ASSERT_EQ(listening.size(), 1u);
  EXPECT_EQ(listening[0].dwState, 2u);
}

TEST_P(RealTables, BoundUdpSocketIsAUdpRow) {
  UniqueFd udp = BoundIpv4(SOCK_DGRAM);
  ASSERT_TRUE(udp.Valid());
  const std::uint16_t port = LocalPort(udp);
  auto rows = Udp();
  auto count = std::count_if(rows.begin(), rows.end(), [&](const auto& r) {
    return r.dwLocalAddr == Loopback() && r.dwLocalPort == RawPort(port) &&
           r.dwOwningPid == OwnPid();
  });
  EXPECT_EQ(count, 1);
}

TEST_P(RealTables, DualStackListenerAndUdpAreZeroAddressRows) {
  UniqueFd listener = BoundIpv6Any(SOCK_STREAM, false);
  UniqueFd udp = BoundIpv6Any(SOCK_DGRAM, false);
  ASSERT_TRUE(listener.Valid() && udp.Valid());
  auto rows = TcpAt(0, LocalPort(listener));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dwState, 2u);
  EXPECT_EQ(rows[0].dwOwningPid, OwnPid());

  const std::uint16_t udpPort = LocalPort(udp);
  auto udpRows = Udp();
  EXPECT_EQ(std::count_if(udpRows.begin(), udpRows.end(),
                          [&](const auto& r) {
                            return r.dwLocalAddr == 0 && r.dwLocalPort == RawPort(udpPort) &&
                                   r.dwOwningPid == OwnPid();
                          }),
            1);
}

TEST_P(RealTables, MappedConnectionToDualStackListenerShowsIpv4Addresses) {
  UniqueFd listener = BoundIpv6Any(SOCK_STREAM, false);
  const std::uint16_t serverPort = LocalPort(listener);
  UniqueFd client = ConnectIpv4(serverPort);
  UniqueFd server = Accept(listener);  // AF_INET6, local ::ffff:127.0.0.1
  ASSERT_TRUE(client.Valid() && server.Valid());
  auto rows = TcpAt(Loopback(), serverPort);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dwState, 5u);
  EXPECT_EQ(rows[0].dwRemoteAddr, Loopback());
  EXPECT_EQ(rows[0].dwRemotePort, RawPort(LocalPort(client)));
  EXPECT_EQ(rows[0].dwOwningPid, OwnPid());
}

TEST_P(RealTables, CoreGetConnectionsSeesTheSameRows) {
  UniqueFd listener = BoundIpv4(SOCK_STREAM);
  UniqueFd dual = BoundIpv6Any(SOCK_STREAM, false);
  UniqueFd udp = BoundIpv4(SOCK_DGRAM);
  ASSERT_TRUE(listener.Valid() && dual.Valid() && udp.Valid());
  TConnectionArray conns;
  ASSERT_TRUE(GetConnections(conns));
  auto has = [&](std::uint8_t protocol, std::uint32_t state, std::uint32_t addr,
                 std::uint16_t port) {
    return std::any_of(conns.begin(), conns.end(), [&](const TConnection& c) {
      return c.Protocol == protocol && c.ConnectionState == state && c.LocalAddress == addr &&
             RawPortToPort(c.LocalRawPort) == port && c.ProcessID == OwnPid();
    });
  };
  EXPECT_TRUE(has(0, 2, Loopback(), LocalPort(listener)));
  EXPECT_TRUE(has(0, 2, 0, LocalPort(dual)));
  EXPECT_TRUE(has(1, 0, Loopback(), LocalPort(udp)));
  // TCP rows all come before UDP rows.
  auto firstUdp =
      std::find_if(conns.begin(), conns.end(), [](const auto& c) { return c.Protocol == 1; });
  EXPECT_TRUE(std::all_of(firstUdp, conns.end(), [](const auto& c) { return c.Protocol == 1; }));
}

TEST_P(RealTables, SocketHeldByTwoProcessesGetsTheLowerPid) {
  UniqueFd listener = BoundIpv4(SOCK_STREAM);
  ASSERT_TRUE(listener.Valid());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  UniqueFd readEnd(ready[0]), writeEnd(ready[1]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Keeps its copy of the listener open until killed.
    char byte = 1;
    if (::write(writeEnd.Get(), &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char byte = 0;
  const bool started = ::read(readEnd.Get(), &byte, 1) == 1;
  auto rows = TcpAt(Loopback(), LocalPort(listener));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(started);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dwOwningPid, std::min(OwnPid(), static_cast<std::uint32_t>(child)));
}

INSTANTIATE_TEST_SUITE_P(EverySource, RealTables,
                         ::testing::Values(Source::Netlink, Source::NetlinkByFamily,
                                           Source::ProcNet),
                         [](const ::testing::TestParamInfo<Source>& p) {
                           switch (p.param) {
                             case Source::Netlink:
                               return "Netlink";
                             case Source::NetlinkByFamily:
                               return "NetlinkByFamily";
                             default:
                               return "ProcNet";
                           }
                         });

// The dump knows IPV6_V6ONLY; the /proc/net files do not (there such a
// listener shows as dual-stack, by design of the fallback).
TEST(RealTablesNetlink, Ipv6OnlyListenerIsNotARow) {
  linuxos::ClearFaults();
  UniqueFd v6only = BoundIpv6Any(SOCK_STREAM, true);
  ASSERT_TRUE(v6only.Valid());
  const std::uint16_t port = LocalPort(v6only);
  auto rows = ReadTcpTable();
  ASSERT_TRUE(rows.has_value());
  EXPECT_FALSE(std::any_of(rows->begin(), rows->end(),
                           [&](const auto& r) { return r.dwLocalPort == RawPort(port); }));
}

}  // namespace
