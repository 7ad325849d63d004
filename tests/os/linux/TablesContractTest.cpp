// The size/fill contract of the two table functions, the table kept between
// a size call and its fill call, and the fault seam.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/EnumerateConnections.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/SocketOwners.h"
#include "os/linux/TablesTestSockets.h"

namespace {

using namespace tablestest;

class TableContract : public ::testing::Test {
 protected:
  void SetUp() override { linuxos::ClearFaults(); }
  void TearDown() override { linuxos::ClearFaults(); }

  static os::DWORD Tcp(void* table, os::DWORD* size) {
    return os::GetExtendedTcpTable(table, size, 0, os::kAfInet, os::kTcpTableOwnerPidAll, 0);
  }
  static os::DWORD Udp(void* table, os::DWORD* size) {
    return os::GetExtendedUdpTable(table, size, 0, os::kAfInet, os::kUdpTableOwnerPid, 0);
  }
  static bool HasTcpPort(const std::vector<std::uint32_t>& block, std::uint16_t port) {
    const auto* t = reinterpret_cast<const os::MibTcpTableOwnerPid*>(block.data());
    return std::any_of(t->table, t->table + t->dwNumEntries,
                       [&](const auto& r) { return r.dwLocalPort == RawPort(port); });
  }
  static bool HasUdpPort(const std::vector<std::uint32_t>& block, std::uint16_t port) {
    const auto* t = reinterpret_cast<const os::MibUdpTableOwnerPid*>(block.data());
    return std::any_of(t->table, t->table + t->dwNumEntries,
                       [&](const auto& r) { return r.dwLocalPort == RawPort(port); });
  }
  // A whole read: the size call, then the fill call; empty on failure.
  static std::vector<std::uint32_t> Read(os::DWORD (*call)(void*, os::DWORD*)) {
    os::DWORD size = 0;
    if (call(nullptr, &size) != os::kErrorInsufficientBuffer) return {};
    std::vector<std::uint32_t> block(size / 4 + 1024);
    os::DWORD big = static_cast<os::DWORD>(block.size() * 4);
    if (call(block.data(), &big) != os::kNoError) return {};
    return block;
  }
};

TEST_F(TableContract, SizeCallReportsHeaderPlusRowsAndFillWritesThatManyRows) {
  UniqueFd listener = BoundIpv4(SOCK_STREAM);
  UniqueFd udp = BoundIpv4(SOCK_DGRAM);
  ASSERT_TRUE(listener.Valid() && udp.Valid());
  struct Case {
    os::DWORD (*call)(void*, os::DWORD*);
    os::DWORD rowBytes;
  };
  for (const Case& c : {Case{Tcp, 24}, Case{Udp, 12}}) {
    os::DWORD size = 0;
    ASSERT_EQ(c.call(nullptr, &size), os::kErrorInsufficientBuffer);
    ASSERT_GE(size, 4 + c.rowBytes);  // at least the test's own socket
    ASSERT_EQ((size - 4) % c.rowBytes, 0u);
    std::vector<std::uint32_t> block(size / 4);
    ASSERT_EQ(c.call(block.data(), &size), os::kNoError);
    EXPECT_EQ(block[0], (size - 4) / c.rowBytes);
  }
}

TEST_F(TableContract, TooSmallFillReturns122WithTheNeededSize) {
  UniqueFd listener = BoundIpv4(SOCK_STREAM);
  ASSERT_TRUE(listener.Valid());
  std::vector<std::uint32_t> block(1);
  os::DWORD size = 4;
  ASSERT_EQ(Tcp(block.data(), &size), os::kErrorInsufficientBuffer);
  ASSERT_GE(size, 28u);
  block.resize(size / 4);
  EXPECT_EQ(Tcp(block.data(), &size), os::kNoError);
  EXPECT_TRUE(HasTcpPort(block, LocalPort(listener)));
}

TEST_F(TableContract, FillRightAfterSizeCallUsesTheTableTheSizeCallRead) {
  os::DWORD size = 0;
  ASSERT_EQ(Tcp(nullptr, &size), os::kErrorInsufficientBuffer);
  UniqueFd later = BoundIpv4(SOCK_STREAM);  // opened after the size call
  ASSERT_TRUE(later.Valid());
  std::vector<std::uint32_t> block(size / 4 + 4096);
  os::DWORD big = static_cast<os::DWORD>(block.size() * 4);
  ASSERT_EQ(Tcp(block.data(), &big), os::kNoError);
  EXPECT_EQ(block[0], (size - 4) / 24);
  EXPECT_FALSE(HasTcpPort(block, LocalPort(later)));
  // The kept table is used once: the next fill reads afresh.
  ASSERT_EQ(Tcp(block.data(), &big), os::kNoError);
  EXPECT_TRUE(HasTcpPort(block, LocalPort(later)));
}

TEST_F(TableContract, AStaleKeptTableIsReadAfresh) {
  os::DWORD size = 0;
  ASSERT_EQ(Tcp(nullptr, &size), os::kErrorInsufficientBuffer);
  UniqueFd later = BoundIpv4(SOCK_STREAM);
  ASSERT_TRUE(later.Valid());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::vector<std::uint32_t> block(size / 4 + 4096);
  os::DWORD big = static_cast<os::DWORD>(block.size() * 4);
  ASSERT_EQ(Tcp(block.data(), &big), os::kNoError);
  EXPECT_TRUE(HasTcpPort(block, LocalPort(later)));
}

// The TCP read lists the UDP sockets as well (its fd scan places them); the
// UDP read right after it takes that list instead of dumping again, once,
// and only while it is fresh.
TEST_F(TableContract, TheUdpReadRightAfterTheTcpReadTakesTheListItMade) {
  struct Case {
    const char* name;
    std::chrono::milliseconds pause;  // between the TCP read and the UDP read
    bool seesLater;                   // the UDP read lists a socket bound in between
  };
  const Case cases[] = {{"right after", std::chrono::milliseconds(0), false},
                        {"too late", std::chrono::milliseconds(400), true}};
  UniqueFd early = BoundIpv4(SOCK_DGRAM);
  ASSERT_TRUE(early.Valid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the read: the list is younger than this says.
    const auto tcpRead = std::chrono::steady_clock::now();
    ASSERT_FALSE(Read(Tcp).empty());
    const std::uint64_t scans = linuxos::OwnerScanCount();
    UniqueFd later = BoundIpv4(SOCK_DGRAM);
    ASSERT_TRUE(later.Valid());
    std::this_thread::sleep_for(c.pause);
    const std::vector<std::uint32_t> udp = Read(Udp);
    ASSERT_FALSE(udp.empty());
    EXPECT_TRUE(HasUdpPort(udp, LocalPort(early)));
    // A machine too busy to come back within the list's 250 ms read
    // afresh, as it should: only a timely read can show the list taken.
    if (!c.seesLater &&
        std::chrono::steady_clock::now() - tcpRead >= std::chrono::milliseconds(250)) {
      continue;
    }
    EXPECT_EQ(HasUdpPort(udp, LocalPort(later)), c.seesLater);
    if (!c.seesLater) {
      // Taken once, and it was the scan's second use: the next UDP read
      // dumps and scans anew.
      EXPECT_EQ(linuxos::OwnerScanCount(), scans);
      EXPECT_TRUE(HasUdpPort(Read(Udp), LocalPort(later)));
      EXPECT_EQ(linuxos::OwnerScanCount(), scans + 1);
    }
  }
}

TEST_F(TableContract, WrongFamilyOrClassIsInvalidParameter) {
  os::DWORD size = 0;
  EXPECT_EQ(os::GetExtendedTcpTable(nullptr, &size, 0, 23, os::kTcpTableOwnerPidAll, 0),
            os::kErrorInvalidParameter);
  EXPECT_EQ(os::GetExtendedUdpTable(nullptr, &size, 0, os::kAfInet, 0, 0),
            os::kErrorInvalidParameter);
  EXPECT_EQ(Tcp(nullptr, nullptr), os::kErrorInvalidParameter);
}

TEST_F(TableContract, FaultSeamFailsTheTableAndTheCoreSeesIt) {
  linuxos::SetFault(linuxos::Op::GetExtendedTcpTable, linuxos::Fault::Fail);
  os::DWORD size = 0;
  const os::DWORD code = Tcp(nullptr, &size);
  EXPECT_NE(code, os::kNoError);
  EXPECT_NE(code, os::kErrorInsufficientBuffer);
  TConnectionArray conns;
  EXPECT_FALSE(GetTcpConnections(conns));
  EXPECT_FALSE(GetConnections(conns));
  EXPECT_TRUE(conns.empty());

  linuxos::ClearFaults();
  linuxos::SetFault(linuxos::Op::GetExtendedUdpTable, linuxos::Fault::Fail);
  UniqueFd listener = BoundIpv4(SOCK_STREAM);
  ASSERT_TRUE(listener.Valid());
  EXPECT_FALSE(GetConnections(conns));
  EXPECT_FALSE(conns.empty());  // TCP rows stay
  EXPECT_TRUE(
      std::all_of(conns.begin(), conns.end(), [](const auto& c) { return c.Protocol == 0; }));
}

TEST_F(TableContract, NeitherDumpNorProcNetReadableIsAFailureNotAnEmptyTable) {
  linuxos::SetFault(linuxos::Op::Netlink, linuxos::Fault::Fail);
  os::DWORD tcpCode = 0;
  os::DWORD udpCode = 0;
  bool read = false;
  {
    linuxos::testing::ScopedSettings settings;
    settings.ProcRoot(VANTRO_TEST_DATA "/procnet/absent");
    os::DWORD tcpSize = 0;
    os::DWORD udpSize = 0;
    tcpCode = Tcp(nullptr, &tcpSize);
    udpCode = Udp(nullptr, &udpSize);
    TConnectionArray conns;
    read = GetConnections(conns);
  }
  for (os::DWORD code : {tcpCode, udpCode}) {
    EXPECT_NE(code, os::kNoError);
    EXPECT_NE(code, os::kErrorInsufficientBuffer);
  }
  EXPECT_FALSE(read);
}

// With the dump failing, a fixture /proc/net gives exactly its rows; there are
// no process directories in it, so every owner is 0.
TEST_F(TableContract, ProcNetFixtureThroughTheTableFunctions) {
  linuxos::SetFault(linuxos::Op::Netlink, linuxos::Fault::Fail);
  linuxos::testing::ScopedSettings settings;
  settings.ProcRoot(VANTRO_TEST_DATA "/procnet");
  auto tcp = ReadTcpTable();
  auto udp = ReadUdpTable();
  ASSERT_TRUE(tcp.has_value() && udp.has_value());
  EXPECT_EQ(tcp->size(), 5u);
  EXPECT_EQ(udp->size(), 2u);
  for (const auto& r : *tcp) EXPECT_EQ(r.dwOwningPid, 0u);
}

// A file read in parts while sockets change may list a socket twice: it is
// one row. Rows without an inode (TIME_WAIT) cannot be told apart and stay.
TEST_F(TableContract, ASocketListedTwiceIsOneRow) {
  linuxos::SetFault(linuxos::Op::Netlink, linuxos::Fault::Fail);
  linuxos::testing::ScopedSettings settings;
  settings.ProcRoot(VANTRO_TEST_DATA "/procnet-repeated");
  auto tcp = ReadTcpTable();
  ASSERT_TRUE(tcp.has_value());
  ASSERT_EQ(tcp->size(), 3u);
  EXPECT_EQ((*tcp)[0].dwState, 2u);  // the listener, once
  EXPECT_EQ((*tcp)[1].dwState, (*tcp)[2].dwState);
  EXPECT_NE((*tcp)[1].dwState, 2u);
}

}  // namespace
