// The endpoint tables of the real OS (Wine here), read through the core:
// sockets the test owns show up with their state, ports and our pid.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/EnumerateConnections.h"
#include "os/windows/Sockets.h"

namespace {

// The address is kept in network order: the bytes 7F 00 00 01 read as a little-endian number give
// 0x0100007F.
constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 as the table holds it

// Winsock is started once for the whole suite and kept behind a pointer, so that it ends in
// TearDownTestSuite and not at static destruction.
class Tables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { winsock_ = new TWinsock; }
  static void TearDownTestSuite() {
    delete winsock_;
    winsock_ = nullptr;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs without Winsock.
  void SetUp() override { ASSERT_TRUE(winsock_->Ok()); }

  static TWinsock* winsock_;
};
TWinsock* Tables::winsock_ = nullptr;

// Protocol 0 is TCP and 1 is UDP. State 2 is listening, 5 is established, and UDP rows carry 0. A
// remotePort of 0 means that the search does not compare the remote port.
struct Expected {
  const char* what;
  std::uint8_t protocol;
  std::uint32_t state;
  std::uint16_t localPort;
  std::uint16_t remotePort;
  bool ownerKnownOnWine;
};

TEST_F(Tables, OwnListenerPairAndUdpSocketAreRowsWithStatePortsAndPid) {
  const TSocket listener = Listen();
  ASSERT_TRUE(listener.Valid());
  const std::optional<TPair> pair = Connect(listener);
  ASSERT_TRUE(pair.has_value());
  const TSocket udp = BindUdp();
  ASSERT_TRUE(udp.Valid());

  const std::uint16_t listenPort = PortOf(listener);
  const std::uint16_t clientPort = PortOf(pair->Client);
  // The two ends of the pair mirror each other: with listener port 5000 and client port 6000, the
  // client row reads 6000 to 5000 and the accepted row 5000 to 6000. The accepted end shares its
  // local port with the listener, so it needs the remote port to be told apart.
  const Expected cases[] = {
      {"listener", 0, 2, listenPort, 0, true},
      {"client end", 0, 5, clientPort, listenPort, true},
      {"accepted end", 0, 5, listenPort, clientPort, false},
      {"udp", 1, 0, PortOf(udp), 0, true},
  };

  // The sockets above stay open until the test returns, so their rows exist while the tables are
  // read.
  TConnectionArray rows;
  ASSERT_TRUE(GetConnections(rows));
  const std::uint32_t pid = GetCurrentProcessId();
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.what);
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const TConnection& c) {
      // The port as the row's text shows it: the raw value's upper half may
      // hold anything.
      return c.Protocol == e.protocol && RawPortToPort(c.LocalRawPort) == e.localPort &&
             (e.remotePort == 0 || RawPortToPort(c.RemoteRawPort) == e.remotePort);
    });
    ASSERT_NE(found, rows.end());
    EXPECT_EQ(found->ConnectionState, e.state);
    EXPECT_EQ(found->LocalAddress, kLoopback);
    EXPECT_EQ(RawPortToPort(found->LocalRawPort), e.localPort);
    if (e.ownerKnownOnWine || !RunningOnWine()) {
      EXPECT_EQ(found->ProcessID, pid);
    } else {
      EXPECT_TRUE(found->ProcessID == pid || found->ProcessID == 0) << found->ProcessID;
    }
    if (e.protocol == 1) {
      EXPECT_EQ(found->RemoteAddress, 0u);
      EXPECT_EQ(RawPortToPort(found->RemoteRawPort), 0u);
    } else if (e.state == 5) {
      EXPECT_EQ(found->RemoteAddress, kLoopback);
      EXPECT_EQ(RawPortToPort(found->RemoteRawPort), e.remotePort);
    }
  }
}

TEST_F(Tables, AllTcpRowsComeBeforeAllUdpRows) {
  const TSocket udp = BindUdp();
  const TSocket listener = Listen();
  ASSERT_TRUE(udp.Valid() && listener.Valid());
  TConnectionArray rows;
  ASSERT_TRUE(GetConnections(rows));
  // With one socket of each kind open, both parts of the table have a row. Something must come
  // before the first UDP row, and nothing but UDP may follow it.
  const auto firstUdp =
      std::find_if(rows.begin(), rows.end(), [](const TConnection& c) { return c.Protocol == 1; });
  ASSERT_NE(firstUdp, rows.end());
  EXPECT_NE(firstUdp, rows.begin());
  EXPECT_TRUE(
      std::all_of(firstUdp, rows.end(), [](const TConnection& c) { return c.Protocol == 1; }));
}

TEST_F(Tables, ClosedSocketsLeaveTheTable) {
  std::uint16_t port = 0;
  {
    const TSocket udp = BindUdp();
    port = PortOf(udp);
    ASSERT_NE(port, 0);
  }
  TConnectionArray rows;
  // UDP has no closing states such as TIME_WAIT, so the row goes when the socket is closed.
  ASSERT_TRUE(GetUdpConnections(rows));
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const TConnection& c) {
    return RawPortToPort(c.LocalRawPort) == port;
  }));
}

// The contract the core relies on, checked against the real functions.
using TableFn = os::DWORD (*)(void*, os::DWORD*, os::BOOL, os::ULONG, int, os::ULONG);
// Both table functions fit one signature, so a single test body can check them; rowBytes is what
// differs in the size arithmetic.
struct TableCase {
  const char* name;
  TableFn read;
  int tableClass;
  std::size_t rowBytes;
};
const TableCase kTables[] = {
    {"tcp", &os::GetExtendedTcpTable, os::kTcpTableOwnerPidAll, sizeof(os::MibTcpRowOwnerPid)},
    {"udp", &os::GetExtendedUdpTable, os::kUdpTableOwnerPid, sizeof(os::MibUdpRowOwnerPid)},
};

TEST_F(Tables, SizeCallFillCallAndTooSmallBufferFollowTheContract) {
  const TSocket listener = Listen();
  const TSocket udp = BindUdp();
  ASSERT_TRUE(listener.Valid() && udp.Valid());
  for (const TableCase& t : kTables) {
    SCOPED_TRACE(t.name);
    os::DWORD size = 0;
    EXPECT_EQ(t.read(nullptr, &size, 0, os::kAfInet, t.tableClass, 0),
              os::kErrorInsufficientBuffer);
    // A table is a DWORD count followed by the rows, and the open sockets guarantee at least one
    // row in each.
    ASSERT_GE(size, sizeof(os::DWORD) + t.rowBytes);

    // DWORD elements keep the block aligned for the count and rows, and the extra one covers
    // rounding down: a size of 76 gives 20 elements, 80 bytes.
    std::vector<os::DWORD> block(size / sizeof(os::DWORD) + 1);
    // The call may write to its size argument, so it gets a copy and the size first reported stays
    // available for the check below.
    os::DWORD given = size;
    ASSERT_EQ(t.read(block.data(), &given, 0, os::kAfInet, t.tableClass, 0), os::kNoError);
    EXPECT_GE(block[0], 1u);
    EXPECT_LE(sizeof(os::DWORD) + block[0] * t.rowBytes, size);

    // One row short: refused, and the needed size is reported again.
    os::DWORD tooSmall = static_cast<os::DWORD>(sizeof(os::DWORD) + (block[0] - 1) * t.rowBytes);
    // With three rows of 24 bytes the call is offered 4 + 2 * 24 = 52 bytes and must report at
    // least 76 through the same variable. The count was checked above, as a count of 0 would make
    // the subtraction wrap.
    EXPECT_EQ(t.read(block.data(), &tooSmall, 0, os::kAfInet, t.tableClass, 0),
              os::kErrorInsufficientBuffer);
    EXPECT_GE(tooSmall, sizeof(os::DWORD) + block[0] * t.rowBytes);
  }
}

TEST_F(Tables, AnUnknownTableClassIsAFailureNotARead) {
  os::DWORD size = 4096;
  std::vector<os::DWORD> block(size / sizeof(os::DWORD));
  // The size passed matches the block, so even a call that did write would stay inside it. Any
  // error code will do; only success is ruled out.
  EXPECT_NE(os::GetExtendedTcpTable(block.data(), &size, 0, os::kAfInet, 99, 0), os::kNoError);
}

}  // namespace
