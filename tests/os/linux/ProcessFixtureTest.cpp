// The snapshot's naming rule over a fixture proc root, for the processes a
// test cannot arrange for real: an exe link that cannot be read (another
// user's process, a kernel thread), odd command names, empty command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/EnumerateConnections.h"
#include "core/RuntimeBinding.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcessOps.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/ScopedSettings.h"

namespace {

using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

std::string Stat(const std::string& pid, const std::string& comm) {
  return pid + " (" + comm + ") S 7 1 1 0 -1 4194560 10 0 0 0 0 0 0 0 20 0 3 0 100 1000 10\n";
}

struct FixtureProcess {
  const char* pid;
  const char* exeTarget;  // nullptr: no exe link
  std::string cmdline;
  const char* comm;
  bool statFile;  // else only a comm file
  const char16_t* expected;
};

class ProcessFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    linuxos::ClearFaults();
    ForgetProcessFunctions();
  }

  linuxos::testing::ScopedSettings settings_;
};

TEST_F(ProcessFixtureTest, NameComesFromExeThenArgv0ThenComm) {
  using namespace std::string_literals;
  const FixtureProcess processes[] = {
      {"100", "/opt/tools/real-exe-name-longer-than-15", "x\0"s, "real-exe-name-l", true,
       u"real-exe-name-longer-than-15"},
      {"101", "/usr/bin/old (deleted)", "", "old", true, u"old (deleted)"},
      {"200", nullptr, "/usr/lib/x/a-long-daemon-name\0--flag\0"s, "a-long-daemon-n", true,
       u"a-long-daemon-name"},
      {"201", nullptr, "a-long-daemon-name --rewritten title"s, "a-long-daemon-n", true,
       u"a-long-daemon-name --rewritten title"},
      {"202", nullptr, "python3\0/usr/bin/myscript\0"s, "myscript", true, u"myscript"},
      {"203", nullptr, "", "kworker/0:1 (ev)", true, u"kworker/0:1 (ev)"},
      {"204", nullptr, "", "a) b", false, u"a) b"},
      {"205", nullptr, "/bin/\0"s, "sh", true, u"sh"},
      {"206", nullptr, "\xff\xfe-name\0"s, "\xff\xfe-na", true, u"\xFFFD\xFFFD-name"},
  };
  const TempDir root;
  ASSERT_FALSE(root.Path().empty());
  for (const FixtureProcess& p : processes) {
    const std::string dir = root.Path() + "/" + p.pid;
    std::filesystem::create_directories(dir);
    if (p.exeTarget != nullptr) std::filesystem::create_symlink(p.exeTarget, dir + "/exe");
    WriteFile(dir + "/cmdline", p.cmdline);
    if (p.statFile) {
      WriteFile(dir + "/stat", Stat(p.pid, p.comm));
    } else {
      WriteFile(dir + "/comm", std::string(p.comm) + "\n");
    }
  }
  std::filesystem::create_directories(root.Path() + "/self");
  std::filesystem::create_directories(root.Path() + "/300");  // ended: nothing readable
  settings_.ProcRoot(root.Path());

  const ProcessSnapshot snapshot;
  ASSERT_TRUE(snapshot.Valid());
  for (const FixtureProcess& p : processes) {
    SCOPED_TRACE(p.pid);
    EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), static_cast<std::uint32_t>(std::stoul(p.pid))),
              p.expected);
  }
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 300), u"");

  os::ProcessEntry32W entry{};
  entry.dwSize = sizeof(entry);
  std::vector<std::pair<std::uint32_t, std::u16string>> walked;
  for (os::BOOL more = linuxos::Process32FirstW(snapshot.Handle(), &entry); more != 0;
       more = linuxos::Process32NextW(snapshot.Handle(), &entry)) {
    walked.emplace_back(entry.th32ProcessID, entry.szExeFile);
  }
  // The kernel's idle task heads the walk, with no name; "self" and the
  // ended process are not entries.
  ASSERT_EQ(walked.size(), std::size(processes) + 1);
  EXPECT_EQ(walked.front(), (std::pair<std::uint32_t, std::u16string>{0, u""}));

  // Only the exe link counts for the module path; a fixture dir opens.
  EXPECT_EQ(GetProcessFileName(100), u"/opt/tools/real-exe-name-longer-than-15");
  EXPECT_EQ(GetProcessFileName(200), u"");
  EXPECT_EQ(os::OpenProcess(0x0410, 0, 999), nullptr);
}

TEST_F(ProcessFixtureTest, LongNamesAreCutTo259Characters) {
  const TempDir root;
  const std::string longName(300, 'n');
  std::filesystem::create_directories(root.Path() + "/5");
  std::filesystem::create_symlink("/x/" + longName, root.Path() + "/5/exe");
  // 258 ASCII letters then a character outside the BMP: the pair is not split.
  std::filesystem::create_directories(root.Path() + "/6");
  std::filesystem::create_symlink("/x/" + std::string(258, 'a') + "\xF0\x9F\x98\x80",
                                  root.Path() + "/6/exe");
  settings_.ProcRoot(root.Path());

  const ProcessSnapshot snapshot;
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 5), std::u16string(259, u'n'));
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 6), std::u16string(258, u'a'));
}

// The processes are listed when a walk first goes past pid 0 and each is
// named when a walk first reaches it: one that ends after the snapshot was
// taken but before then is left out, one that starts meanwhile is in, a
// lookup of pid 0 reads no process's files, and a later walk delivers the
// names read the first time.
TEST_F(ProcessFixtureTest, ProcessesAreNamedWhenTheWalkReachesThem) {
  const TempDir root;
  for (const auto& [pid, comm] : {std::pair{"100", "first"}, std::pair{"200", "second"}}) {
    std::filesystem::create_directories(root.Path() + "/" + pid);
    WriteFile(root.Path() + "/" + pid + "/stat", Stat(pid, comm));
  }
  settings_.ProcRoot(root.Path());
  const ProcessSnapshot snapshot;
  ASSERT_TRUE(snapshot.Valid());
  SnapshotNames names(snapshot.Handle());
  EXPECT_EQ(names.Find(0), u"");
  // Listed only now, past pid 0: a process started since the snapshot was
  // taken is in it, so a refresh whose lookups all end at pid 0 never
  // reads the proc root a second time.
  std::filesystem::create_directories(root.Path() + "/150");
  WriteFile(root.Path() + "/150/stat", Stat("150", "later"));
  std::filesystem::remove_all(root.Path() + "/200");
  WriteFile(root.Path() + "/100/stat", Stat("100", "renamed"));
  EXPECT_EQ(names.Find(100), u"renamed");
  EXPECT_EQ(names.Find(200), u"");
  EXPECT_EQ(names.Find(150), u"later");

  WriteFile(root.Path() + "/100/stat", Stat("100", "again"));
  std::vector<std::pair<std::uint32_t, std::u16string>> walked;
  os::ProcessEntry32W entry{};
  entry.dwSize = sizeof(entry);
  for (os::BOOL more = linuxos::Process32FirstW(snapshot.Handle(), &entry); more != 0;
       more = linuxos::Process32NextW(snapshot.Handle(), &entry)) {
    walked.emplace_back(entry.th32ProcessID, entry.szExeFile);
  }
  ASSERT_FALSE(walked.empty());
  std::sort(walked.begin() + 1, walked.end());  // after pid 0, in the proc root's order
  EXPECT_EQ(walked, (std::vector<std::pair<std::uint32_t, std::u16string>>{
                        {0, u""}, {100, u"renamed"}, {150, u"later"}}));
}

TEST_F(ProcessFixtureTest, MissingProcRootGivesInvalidSnapshot) {
  settings_.ProcRoot("/nonexistent-vantro-proc");
  const ProcessSnapshot snapshot;
  EXPECT_FALSE(snapshot.Valid());
}

}  // namespace
