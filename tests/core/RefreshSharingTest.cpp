// What one refresh reads once and shares between its rows: the snapshot's
// names, each module path's description, and the column table's order.
#include <gtest/gtest.h>

#include <map>

#include "core/Columns.h"
#include "core/EnumerateConnections.h"
#include "core/FakeMachine.h"
#include "core/Refresh.h"
#include "tools/PlainList.h"

namespace {

class RefreshSharing : public FakeMachineTest {};

std::u16string NameOf(std::uint32_t pid) {
  // Built in place: mingw's g++ 12 at -O3 warns falsely about the
  // temporary that operator+ would insert into.
  std::u16string name(2, u'p');
  name[1] = static_cast<char16_t>(u'a' + pid % 26);
  return name;
}

std::uint32_t PidOf(const std::u16string& text) {
  return static_cast<std::uint32_t>(std::stoul(std::string(text.begin(), text.end())));
}

constexpr std::uint32_t kTranslation = os::common::Translation(0x0409, 0x04B0);

struct SnapshotCase {
  const char* name;
  std::vector<fake::SnapshotEntry> entries;
  std::set<std::string> missing;
  bool fails;
};

// The table answers exactly what a walk per pid answers, in every shape of
// snapshot, for pids it holds, repeats and lacks.
TEST_F(RefreshSharing, SnapshotNamesAnswerAsAWalkPerPid) {
  const std::vector<fake::SnapshotEntry> usual = {
      {4, u"System"}, {900, u"first.exe"}, {7, u""}, {900, u"second.exe"}, {0, u"Idle"}};
  const SnapshotCase cases[] = {
      {"usual", usual, {}, false},
      {"empty", {}, {}, false},
      {"invalid snapshot", usual, {}, true},
      {"no Process32NextW", usual, {"Process32NextW"}, false},
      {"no Process32FirstW", usual, {"Process32FirstW"}, false},
      {"one entry", {{12, u"only"}}, {}, false},
  };
  for (const SnapshotCase& c : cases) {
    fake::Reset();
    ForgetProcessFunctions();
    M().snapshot = c.entries;
    M().missing = c.missing;
    M().snapshotFails = c.fails;
    {
      const ProcessSnapshot snapshot;
      SnapshotNames names(snapshot.Handle());
      for (std::uint32_t pid : {0u, 4u, 7u, 12u, 900u, 5u, 0xFFFFFFFFu}) {
        EXPECT_EQ(names.Find(pid), GetSnapshotExeName(snapshot.Handle(), pid))
            << c.name << " pid " << pid;
      }
    }
  }
}

TEST_F(RefreshSharing, ARefreshWalksTheSnapshotOnce) {
  constexpr std::uint32_t kProcesses = 50;
  for (std::uint32_t pid = 1; pid <= kProcesses; ++pid) M().snapshot.push_back({pid, NameOf(pid)});
  // None openable, so every row needs its snapshot name.
  for (unsigned i = 0; i < 1000; ++i)
    M().tcp.push_back(TcpRow(2, 1000 + i, 1 + i % (kProcesses + 5)));
  PlainList list;
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), 1000u);
  // One First, one Next per entry and the Next that finds the end.
  EXPECT_EQ(M().snapshotWalkSteps, kProcesses + 1);
  for (const auto& row : list.Rows()) {
    const std::uint32_t pid = PidOf(row[ColumnOf(Field::ProcessId)]);
    const std::u16string expected = pid <= kProcesses ? NameOf(pid) : u"";
    EXPECT_EQ(row[ColumnOf(Field::Executable)], expected) << pid;
  }
}

// Lookups walk on only as far as the pids asked for: rows that need the
// first entries' names leave the rest of the snapshot unread.
TEST_F(RefreshSharing, TheWalkGoesOnlyAsFarAsTheRowsNeed) {
  M().snapshot = {{0, u"Idle"}, {4, u"System"}, {900, u"first.exe"}, {900, u"second.exe"}};
  for (std::uint32_t pid = 1000; pid < 1050; ++pid) M().snapshot.push_back({pid, NameOf(pid)});
  // Rows of TIME_WAIT (pid 0) and of the system, neither openable.
  for (unsigned i = 0; i < 100; ++i) M().tcp.push_back(TcpRow(11, 3000 + i, i % 2 == 0 ? 0 : 4));
  PlainList list;
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), 100u);
  EXPECT_EQ(M().snapshotWalkSteps, 2);
  for (const auto& row : list.Rows())
    EXPECT_EQ(row[ColumnOf(Field::Executable)],
              row[ColumnOf(Field::ProcessId)] == u"0" ? u"Idle" : u"System");

  // A lookup goes on from where the last one stopped, and a repeated pid
  // keeps its first name.
  const ProcessSnapshot snapshot;
  SnapshotNames names(snapshot.Handle());
  M().snapshotWalkSteps = 0;
  EXPECT_EQ(names.Find(900), u"first.exe");
  EXPECT_EQ(M().snapshotWalkSteps, 3);
  EXPECT_EQ(names.Find(4), u"System");
  EXPECT_EQ(M().snapshotWalkSteps, 3);
  EXPECT_EQ(names.Find(1001), NameOf(1001));
  EXPECT_EQ(M().snapshotWalkSteps, 6);
  EXPECT_EQ(names.Find(7), u"");  // absent: the walk reaches the end, once
  EXPECT_EQ(names.Find(8), u"");
  EXPECT_EQ(M().snapshotWalkSteps, 55);
  EXPECT_EQ(names.Find(900), u"first.exe");
}

TEST_F(RefreshSharing, EachModulePathIsReadOncePerRefresh) {
  const std::u16string descs[] = {u"One", u"Two", u"Three"};
  const std::u16string paths[] = {u"/bin/one", u"/bin/two", u"/bin/three"};
  for (int p = 0; p < 3; ++p) M().versions[paths[p]] = Version(kTranslation, &descs[p], nullptr);
  // Many processes over three executables, as svchost or a server's workers.
  for (std::uint32_t pid = 1; pid <= 30; ++pid) {
    M().processes[pid] = {true, false, false, paths[pid % 3]};
  }
  for (unsigned i = 0; i < 1000; ++i) M().tcp.push_back(TcpRow(5, 2000 + i, 1 + i % 30));

  PlainList list;
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), 1000u);
  EXPECT_EQ(M().versionSizeCalls, 3);
  EXPECT_EQ(M().versionReadCalls, 3);
  for (const auto& row : list.Rows()) {
    const std::uint32_t pid = PidOf(row[ColumnOf(Field::ProcessId)]);
    EXPECT_EQ(row[ColumnOf(Field::Executable)], paths[pid % 3]);
    EXPECT_EQ(row[ColumnOf(Field::Other)], descs[pid % 3]);
  }

  // Nothing is kept: the next refresh reads again and sees a changed file.
  M().versions[paths[0]] = Version(kTranslation, &descs[1], nullptr);
  RefreshConnectionList(list);
  EXPECT_EQ(M().versionSizeCalls, 6);
  EXPECT_EQ(list.Rows()[2][ColumnOf(Field::Other)], descs[1]);  // pid 3 runs /bin/one
}

// A process whose file is not the one its path names here shows the path and
// no description, while another process of the same path in the same
// refresh keeps the description (the per-path reading must not mix them).
TEST_F(RefreshSharing, AForeignFileHasNoDescriptionEvenBesideALocalOne) {
  const std::u16string desc = u"Perl";
  M().versions[u"/usr/bin/perl"] = Version(kTranslation, &desc, nullptr);
  M().processes[10] = {true, false, false, u"/usr/bin/perl"};
  M().processes[20] = {true, false, false, u"/usr/bin/perl", true};
  for (std::uint32_t order : {0u, 1u}) {
    M().tcp = {TcpRow(2, 80, order == 0 ? 10 : 20), TcpRow(2, 81, order == 0 ? 20 : 10)};
    PlainList list;
    RefreshConnectionList(list);
    ASSERT_EQ(list.Rows().size(), 2u);
    for (const auto& row : list.Rows()) {
      EXPECT_EQ(row[ColumnOf(Field::Executable)], u"/usr/bin/perl");
      EXPECT_EQ(row[ColumnOf(Field::Other)], row[ColumnOf(Field::ProcessId)] == u"10" ? desc : u"")
          << "pid "
          << std::string(row[ColumnOf(Field::ProcessId)].begin(),
                         row[ColumnOf(Field::ProcessId)].end());
    }
  }
}

// Every column of the table gets the text of its field, caption first.
TEST_F(RefreshSharing, RowTextsFollowTheColumnTable) {
  const std::u16string desc = u"Tool";
  const std::u16string company = u"Maker";
  M().tcp = {{5, Addr(127, 0, 0, 1), RawPort(40000), Addr(127, 0, 0, 2), RawPort(22), 77}};
  M().processes[77] = {true, false, false, u"/opt/tool"};
  M().versions[u"/opt/tool"] = Version(kTranslation, &desc, &company);
  const std::map<Field, std::u16string> byField = {
      {Field::Protocol, u"TCP"},       {Field::LocalAddress, u"127.0.0.1"},
      {Field::LocalPort, u"40000"},    {Field::RemoteAddress, u"127.0.0.2"},
      {Field::RemotePort, u"22"},      {Field::State, u"ESTABLISHED"},
      {Field::ProcessId, u"77"},       {Field::Executable, u"/opt/tool"},
      {Field::Other, u"Tool / Maker"},
  };
  PlainList list;
  RefreshConnectionList(list);
  ASSERT_EQ(list.Rows().size(), 1u);
  ASSERT_EQ(list.Rows()[0].size(), kColumnCount);
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    EXPECT_EQ(list.Rows()[0][i], byField.at(kColumns[i].field)) << "column " << i;
  }
}

}  // namespace
