#include <gtest/gtest.h>

#include "core/Columns.h"
#include "core/FakeMachine.h"
#include "core/InOrder.h"
#include "core/Refresh.h"
#include "text/Utf.h"
#include "tools/PlainList.h"

namespace {

using Row = PlainList::Row;

// A row of the column table's length with the given fields' texts; the
// others are empty.
Row RowOf(std::initializer_list<std::pair<Field, std::u16string>> texts) {
  Row row(kColumnCount);
  for (const auto& [field, text] : texts) row.at(ColumnOf(field)) = text;
  return row;
}

std::u16string Digits(unsigned value) {
  std::u16string digits;
  text::AppendDecimal(digits, value);
  return digits;
}

class Refresh : public FakeMachineTest {};

const std::u16string kDesc = u"Tool";
const std::u16string kCompany = u"Maker";
constexpr std::uint32_t kTranslation = os::common::Translation(0x0409, 0x04B0);

TEST_F(Refresh, OneRowOfNineTextsPerEndpointTcpFirst) {
  // A TCP row holds state, local address, raw local port, remote address, raw remote port and pid.
  // States 2 and 5 come out as LISTENING and ESTABLISHED, and address 0 as 0.0.0.0.
  M().tcp = {{2, 0, RawPort(22), 0, 0, 100},
             {5, Addr(127, 0, 0, 1), RawPort(40000), Addr(127, 0, 0, 1), RawPort(22), 100}};
  // 0x80000001 is 2147483649, above the signed 32-bit range. This pid gets no entry in processes,
  // so only the snapshot can name it.
  M().udp = {{Addr(127, 0, 0, 53), RawPort(53), 0x80000001u}};
  M().processes[100] = {true, false, false, u"/usr/sbin/sshd"};
  M().versions[u"/usr/sbin/sshd"] = Version(kTranslation, &kDesc, &kCompany);
  M().snapshot = {{100, u"sshd"}, {0x80000001u, u"resolver"}};

  PlainList list;
  RefreshConnectionList(list);
  const std::vector<Row> expected = {
      RowOf({{Field::Protocol, u"TCP"},
             {Field::LocalAddress, u"0.0.0.0"},
             {Field::LocalPort, u"22"},
             {Field::RemoteAddress, u"0.0.0.0"},
             {Field::RemotePort, u"0"},
             {Field::State, u"LISTENING"},
             {Field::ProcessId, u"100"},
             {Field::Executable, u"/usr/sbin/sshd"},
             {Field::Other, u"Tool / Maker"}}),
      RowOf({{Field::Protocol, u"TCP"},
             {Field::LocalAddress, u"127.0.0.1"},
             {Field::LocalPort, u"40000"},
             {Field::RemoteAddress, u"127.0.0.1"},
             {Field::RemotePort, u"22"},
             {Field::State, u"ESTABLISHED"},
             {Field::ProcessId, u"100"},
             {Field::Executable, u"/usr/sbin/sshd"},
             {Field::Other, u"Tool / Maker"}}),
      // Not openable: the snapshot's bare name, no description; the top bit
      // of the pid does not make it negative.
      RowOf({{Field::Protocol, u"UDP"},
             {Field::LocalAddress, u"127.0.0.53"},
             {Field::LocalPort, u"53"},
             {Field::RemoteAddress, u"0.0.0.0"},
             {Field::RemotePort, u"0"},
             {Field::State, u""},
             {Field::ProcessId, u"2147483649"},
             {Field::Executable, u"resolver"},
             {Field::Other, u""}}),
  };
  EXPECT_EQ(list.Rows(), expected);
}

TEST_F(Refresh, ExecutableColumnFallsBackOnlyWhenThePathIsBlank) {
  // The arguments are state, port and pid, so row i belongs to pid i + 1. Pid 3 is set up in
  // neither processes nor the snapshot.
  M().tcp = {TcpRow(2, 1, 1), TcpRow(2, 2, 2), TcpRow(2, 3, 3), TcpRow(2, 4, 4)};
  M().processes[1] = {true, false, false, u" \t "};        // blank: falls back
  M().processes[2] = {true, false, false, u" /opt/a b "};  // shown untrimmed
  M().processes[4] = {false, false, false, u""};
  // The description comes from the module path, never from the snapshot name.
  M().versions[u"one"] = Version(kTranslation, &kDesc, nullptr);
  M().snapshot = {{1, u"one"}, {2, u"two"}};

  PlainList list;
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), 4u);
  EXPECT_EQ(list.Rows()[0][ColumnOf(Field::Executable)], u"one");
  EXPECT_EQ(list.Rows()[0][ColumnOf(Field::Other)], u"");
  EXPECT_EQ(list.Rows()[1][ColumnOf(Field::Executable)], u" /opt/a b ");
  EXPECT_EQ(list.Rows()[2][ColumnOf(Field::Executable)], u"");  // in neither place
  EXPECT_EQ(list.Rows()[3][ColumnOf(Field::Executable)], u"");
  // Empty texts still take their place; a skipped one would shift the columns after it.
  for (const Row& row : list.Rows()) EXPECT_EQ(row.size(), kColumnCount);
}

// Each row's texts are written over the places earlier rows used: on one
// thread the row before's, on several (this many rows of a process to
// open) those of the row a window of blocks before, so there are more rows
// than the window holds. No text of a row may stay behind in a later one,
// long or short.
TEST_F(Refresh, NoRowKeepsATextOfTheRowsBeforeIt) {
  const std::u16string longPath = u"/usr/sbin/a-daemon-with-a-long-path";
  M().processes[100] = {true, false, false, longPath};
  M().versions[longPath] = Version(kTranslation, &kDesc, &kCompany);
  M().snapshot = {{7, u"seven"}};
  // Three kinds of row in turn: a described program's connection, a
  // TIME_WAIT row of no process, and a listener named by the snapshot.
  std::vector<Row> expected;
  const unsigned rows = 2 * inorder::kWindowBlocks * inorder::kBlockRows;
  for (unsigned i = 0; i < rows; ++i) {
    const unsigned kind = i % 3;
    const std::uint32_t pid = kind == 0 ? 100 : kind == 1 ? 0 : 7;
    const std::uint32_t state = kind == 0 ? 5 : kind == 1 ? 11 : 2;
    const std::uint32_t remote = kind == 0 ? Addr(192, 168, 100, 200) : 0;
    M().tcp.push_back({state, Addr(127, 0, 0, 1), RawPort(10000 + i), remote, RawPort(kind), pid});
    const char16_t* const states[] = {u"ESTABLISHED", u"TIME WAIT", u"LISTENING"};
    const char16_t* const executables[] = {longPath.c_str(), u"", u"seven"};
    expected.push_back(RowOf({{Field::Protocol, u"TCP"},
                              {Field::LocalAddress, u"127.0.0.1"},
                              {Field::LocalPort, Digits(10000 + i)},
                              {Field::RemoteAddress, kind == 0 ? u"192.168.100.200" : u"0.0.0.0"},
                              {Field::RemotePort, Digits(kind)},
                              {Field::State, states[kind]},
                              {Field::ProcessId, Digits(pid)},
                              {Field::Executable, executables[kind]},
                              {Field::Other, kind == 0 ? u"Tool / Maker" : u""}}));
  }
  PlainList list;
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(list.Rows()[i], expected[i]) << "row " << i;
  }
}

TEST_F(Refresh, ASecondRefreshReplacesTheRows) {
  M().tcp = {TcpRow(2, 80, 1)};
  PlainList list;
  RefreshConnectionList(list);
  // Without a clear the list would end with three rows, for ports 80, 81 and 82. State 11 is shown
  // as TIME WAIT.
  M().tcp = {TcpRow(2, 81, 1), TcpRow(11, 82, 0)};
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), 2u);
  EXPECT_EQ(list.Rows()[0][ColumnOf(Field::LocalPort)], u"81");
  EXPECT_EQ(list.Rows()[1][ColumnOf(Field::State)], u"TIME WAIT");
}

TEST_F(Refresh, FailedTablesGiveFewerRowsAndNoMessage) {
  M().tcp = {TcpRow(2, 80, 1)};
  M().udp = {UdpRow(53, 1)};
  PlainList list;
  M().udpFails = true;
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), 1u);
  EXPECT_EQ(list.Rows()[0][ColumnOf(Field::Protocol)], u"TCP");
  // udpFails is still set, so now both reads fail. The list still holds the TCP row of the
  // previous refresh, so finding it empty shows that it is cleared even when there is nothing to
  // put in.
  M().tcpFails = true;
  RefreshConnectionList(list);
  EXPECT_TRUE(list.Rows().empty());
}

// The OS may keep what its table read found for the row's openings (Linux
// holds the owners' exe links); the refresh says once, after its last
// opening, that they are done, also when there was nothing to open.
TEST_F(Refresh, TellsTheOsOnceAfterItsLastOpening) {
  struct Case {
    const char* name;
    bool tablesFail;
    int openings;
  };
  // Openings are counted per row, not per owner: pid 1 has a TCP and a UDP row and pid 2 has a TCP
  // row, which makes 3.
  const Case cases[] = {{"rows of two owners", false, 3}, {"both tables failed", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases run in one test and so on one fixture; without the reset the first case's 3
    // openings and 1 end call would carry over into the second.
    fake::Reset();
    M().tcp = {TcpRow(2, 80, 1), TcpRow(2, 81, 2)};
    M().udp = {UdpRow(53, 1)};
    M().processes[1] = {true, false, false, u"/usr/bin/one"};
    M().processes[2] = {true, false, false, u"/usr/bin/two"};
    M().tcpFails = M().udpFails = c.tablesFail;
    PlainList list;
    RefreshConnectionList(list);
    EXPECT_EQ(M().openProcessCalls, c.openings);
    EXPECT_EQ(M().endLookupsCalls, 1);
    // Equal counts show that no process was opened after the end call.
    EXPECT_EQ(M().openingsAtEnd, M().openProcessCalls);
  }
}

TEST_F(Refresh, UnknownStatesShowTheirNumber) {
  // The largest 32-bit value must be printed unsigned, not as -1.
  M().tcp = {TcpRow(13, 80, 1), TcpRow(0xFFFFFFFFu, 81, 1)};
  PlainList list;
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), 2u);
  EXPECT_EQ(list.Rows()[0][ColumnOf(Field::State)], u"13");
  EXPECT_EQ(list.Rows()[1][ColumnOf(Field::State)], u"4294967295");
}

// Records, at the moment the list is cleared, what had happened before.
class OrderRecordingList final : public ConnectionList {
 public:
  void Clear() override {
    clearedAfterTables = fake::Machine().tcpFillCalls > 0 && fake::Machine().udpFillCalls > 0;
    snapshotOpenAtClear = fake::Machine().openHandles == 1;
    ++clears;
  }
  void AddRow(std::u16string_view /*caption*/) override { ++rows; }
  void AppendSubText(std::u16string_view /*text*/) override {
    snapshotOpenWhileFilling = snapshotOpenWhileFilling && fake::Machine().openHandles >= 1;
  }
  bool clearedAfterTables = false;
  bool snapshotOpenAtClear = false;
  bool snapshotOpenWhileFilling = true;
  int clears = 0;
  int rows = 0;
};

TEST_F(Refresh, ClearsOnlyAfterReadingBothTablesAndTakingTheSnapshot) {
  M().tcp = {TcpRow(2, 80, 1)};
  M().udp = {UdpRow(53, 1)};
  OrderRecordingList list;
  RefreshConnectionList(list);
  EXPECT_EQ(list.clears, 1);
  EXPECT_TRUE(list.clearedAfterTables);
  EXPECT_TRUE(list.snapshotOpenAtClear);
  EXPECT_TRUE(list.snapshotOpenWhileFilling);
  EXPECT_EQ(list.rows, 2);
  // The fixture checks that the snapshot was released afterwards.
}

TEST_F(Refresh, MissingProcessFunctionsLeaveOnlyTheProcessColumnsEmpty) {
  M().tcp = {TcpRow(2, 80, 1)};
  M().processes[1] = {true, false, false, u"/bin/app"};
  M().snapshot = {{1, u"app"}};
  // Pid 1 has both a path and a snapshot name set up, so the empty columns can come only from the
  // missing functions. The pid itself is read from the TCP table and is still shown.
  M().missing = {"PSAPI.dll", "kernel32.dll"};
  PlainList list;
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), 1u);
  const Row expected = RowOf({{Field::Protocol, u"TCP"},
                              {Field::LocalAddress, u"127.0.0.1"},
                              {Field::LocalPort, u"80"},
                              {Field::RemoteAddress, u"0.0.0.0"},
                              {Field::RemotePort, u"0"},
                              {Field::State, u"LISTENING"},
                              {Field::ProcessId, u"1"}});
  EXPECT_EQ(list.Rows()[0], expected);
}

}  // namespace
