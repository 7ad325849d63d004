// A viewer without rights over other users' processes. Run as root, the test
// drops a forked child to an unprivileged user; the child refreshes and
// reports through a pipe what it saw: its own process in full, root's
// sockets without an owner, root's processes by their snapshot names only.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/Columns.h"
#include "core/EnumerateConnections.h"
#include "core/Refresh.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/RobustnessSupport.h"

namespace linuxos::testing {
namespace {

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// What the unprivileged child checks; each problem is one line of the report.
std::string CheckAsViewerWithoutRights(const std::string& ownPath, const Sleeper& rootPrefixed,
                                       const Sleeper& rootRenamed) {
  std::string problems;
  const auto expect = [&problems](bool ok, const std::string& what) {
    if (!ok) problems += what + "\n";
  };
  const Sleeper own(ownPath);
  if (!own.Started()) return "own sleeper did not start\n";
  PlainList list;
  RefreshConnectionList(list);
  for (const PlainList::Row& row : list.Rows()) {
    for (const std::u16string& t : row) expect(IsValidUtf16(t), "invalid UTF-16 in a row");
  }
  const auto ownRow = ListenerRow(list, own.Port());
  expect(ownRow.has_value(), "no row for the child's own socket");
  if (ownRow) {
    expect((*ownRow)[ColumnOf(Field::ProcessId)] == Widen(std::to_string(own.Pid())),
           "own row pid " + Utf8((*ownRow)[ColumnOf(Field::ProcessId)]));
    expect((*ownRow)[ColumnOf(Field::Executable)] == Widen(ownPath),
           "own row path " + Utf8((*ownRow)[ColumnOf(Field::Executable)]));
  }
  for (const Sleeper* root : {&rootPrefixed, &rootRenamed}) {
    const auto row = ListenerRow(list, root->Port());
    expect(row.has_value(), "no row for root's socket");
    if (row) {
      expect((*row)[ColumnOf(Field::ProcessId)] == u"0",
             "root's socket shows pid " + Utf8((*row)[ColumnOf(Field::ProcessId)]));
      expect((*row)[ColumnOf(Field::Executable)].empty() && (*row)[ColumnOf(Field::Other)].empty(),
             "root's socket shows " + Utf8((*row)[ColumnOf(Field::Executable)]));
    }
    expect(GetProcessFileName(static_cast<std::uint32_t>(root->Pid())).empty(),
           "root's process path readable");
  }
  // Without the exe link the snapshot falls back to argv[0] when the
  // kernel's name starts it, else to the kernel's name.
  const ProcessSnapshot snapshot;
  const std::u16string prefixed =
      GetSnapshotExeName(snapshot.Handle(), static_cast<std::uint32_t>(rootPrefixed.Pid()));
  expect(prefixed == u"root sleeper-renamed", "argv[0] snapshot name " + Utf8(prefixed));
  const std::u16string renamed =
      GetSnapshotExeName(snapshot.Handle(), static_cast<std::uint32_t>(rootRenamed.Pid()));
  expect(renamed == u"root sleeper", "kernel-name snapshot name " + Utf8(renamed));
  return problems;
}

TEST(RightsTest, ViewerWithoutRightsSeesItsOwnInFullAndOthersWithoutOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  const TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string rootPath = dir.Path() + "/root sleeper";
  const std::string ownPath = dir.Path() + "/user sleeper";
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), rootPath));
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), ownPath));
  const Sleeper rootPrefixed(rootPath, {"--argv0", "/opt/x/root sleeper-renamed"});
  const Sleeper rootRenamed(rootPath, {"--argv0", "something else"});
  ASSERT_TRUE(rootPrefixed.Started() && rootRenamed.Started());

  EXPECT_EQ(
      RunInChild([&] { return CheckAsViewerWithoutRights(ownPath, rootPrefixed, rootRenamed); },
                 true, 120),
      "");
}

}  // namespace
}  // namespace linuxos::testing
