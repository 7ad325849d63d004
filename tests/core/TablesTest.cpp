/*
 * Checks how GetConnections gathers the fake machine's TCP and UDP tables into one array: TCP is
 * read first, UDP follows only if that worked, and each is appended to what is there. The rest
 * covers failed reads and tables that grow between sizing and reading, which are retried a limited
 * number of times.
 */
#include <gtest/gtest.h>

#include "core/EnumerateConnections.h"
#include "core/FakeMachine.h"

namespace {

class Tables : public FakeMachineTest {};

TEST_F(Tables, TcpRowsComeFirstInTableOrderAndAreCopiedUnchanged) {
  M().tcp = {{5, Addr(10, 0, 0, 1), RawPort(50000), Addr(10, 0, 0, 2), RawPort(443), 77},
             {2, Addr(0, 0, 0, 0), RawPort(22), 0xDEADBEEF, 0x12345678, 1}};
  M().udp = {UdpRow(53, 9), UdpRow(5353, 10)};

  TConnectionArray conns;
  EXPECT_TRUE(GetConnections(conns));
  ASSERT_EQ(conns.size(), 4u);
  const TConnection& first = conns[0];
  // Protocol is 0 for a TCP row and 1 for a UDP row.
  EXPECT_EQ(first.Protocol, 0);
  EXPECT_EQ(first.ConnectionState, 5u);
  EXPECT_EQ(first.LocalAddress, Addr(10, 0, 0, 1));
  EXPECT_EQ(first.LocalRawPort, RawPort(50000));
  EXPECT_EQ(first.RemoteAddress, Addr(10, 0, 0, 2));
  EXPECT_EQ(first.RemoteRawPort, RawPort(443));
  EXPECT_EQ(first.ProcessID, 77u);
  // A listener's remote fields are whatever the table gives.
  EXPECT_EQ(conns[1].RemoteAddress, 0xDEADBEEFu);
  EXPECT_EQ(conns[1].RemoteRawPort, 0x12345678u);
  // A UDP table row has only a local address, a port and a pid, so the state and remote fields
  // must be set to zero.
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(conns[i].Protocol, 1);
    EXPECT_EQ(conns[i].ConnectionState, 0u);
    EXPECT_EQ(conns[i].RemoteAddress, 0u);
    EXPECT_EQ(conns[i].RemoteRawPort, 0u);
  }
  EXPECT_EQ(conns[2].ProcessID, 9u);
  EXPECT_EQ(conns[3].LocalRawPort, RawPort(5353));
}

TEST_F(Tables, AnEmptyMachineGivesNoRowsAndSuccess) {
  TConnectionArray conns;
  EXPECT_TRUE(GetConnections(conns));
  EXPECT_TRUE(conns.empty());
}

TEST_F(Tables, AppendsToWhatTheArrayAlreadyHolds) {
  M().tcp = {TcpRow(2, 80, 1)};
  // Pid 42 marks the row that was there before; it must stay in front.
  TConnectionArray conns(1, TConnection{1, 0, 0, 0, 0, 0, 42});
  EXPECT_TRUE(GetTcpConnections(conns));
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[0].ProcessID, 42u);
  EXPECT_EQ(conns[1].ProcessID, 1u);
}

TEST_F(Tables, AFailedTcpReadAppendsNothingAndSkipsUdp) {
  M().tcp = {TcpRow(2, 80, 1)};
  M().udp = {UdpRow(53, 2)};
  M().tcpFails = true;
  TConnectionArray conns;
  EXPECT_FALSE(GetConnections(conns));
  EXPECT_TRUE(conns.empty());
  EXPECT_EQ(M().udpFillCalls, 0);
}

TEST_F(Tables, AFailedUdpReadKeepsTheTcpRows) {
  M().tcp = {TcpRow(2, 80, 1), TcpRow(5, 81, 1)};
  M().udp = {UdpRow(53, 2)};
  M().udpFails = true;
  TConnectionArray conns;
  // False does not mean an empty array: the rows read before the failure stay in it.
  EXPECT_FALSE(GetConnections(conns));
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[1].LocalRawPort, RawPort(81));
}

TEST_F(Tables, ATableThatGrewDuringTheReadIsReadAgainWhole) {
  M().tcp = {TcpRow(2, 80, 1), TcpRow(5, 81, 1)};
  M().tcpGrowthsLeft = 1;
  M().udp = {UdpRow(53, 2)};
  M().udpGrowthsLeft = 2;
  TConnectionArray conns;
  EXPECT_TRUE(GetConnections(conns));
  // Each growth adds a row: TCP has 2 + 1 and UDP 1 + 2. More than 6 would mean that rows of an
  // abandoned read were kept. The fills are one more than the growths, 2 and 3.
  EXPECT_EQ(conns.size(), 3u + 3u);
  EXPECT_EQ(M().tcpFillCalls, 2);
  EXPECT_EQ(M().udpFillCalls, 3);
}

TEST_F(Tables, ATableThatKeepsGrowingFailsAfterABoundedNumberOfReads) {
  M().tcp = {TcpRow(2, 80, 1)};
  M().tcpGrowthsLeft = -1;
  TConnectionArray conns;
  EXPECT_FALSE(GetConnections(conns));
  EXPECT_TRUE(conns.empty());
  // The bounds ask for at least one retry but leave the exact limit open, so it can change from 2
  // to 8 reads without touching this test.
  EXPECT_GE(M().tcpFillCalls, 2);
  EXPECT_LE(M().tcpFillCalls, 8);
}

}  // namespace
