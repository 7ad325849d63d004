// Odd processes against the real OS: executables at paths with spaces,
// control characters, non-ASCII and invalid UTF-8, deleted while running,
// longer than the module buffer; rewritten arguments, a zombie, a kernel
// thread. Each must give its row with valid UTF-16 texts, never a crash.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "core/Columns.h"
#include "core/EnumerateConnections.h"
#include "core/Refresh.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/RobustnessSupport.h"

namespace linuxos::testing {
namespace {

std::u16string PidText(pid_t pid) { return Widen(std::to_string(pid)); }

void ExpectAllRowsWellFormed(const PlainList& list) {
  for (const PlainList::Row& row : list.Rows()) {
    ASSERT_EQ(row.size(), kColumnCount);
    for (const std::u16string& t : row) EXPECT_TRUE(IsValidUtf16(t)) << FormatRow(row);
  }
}

// The row of a sleeper started from `path`, checked against the texts the
// row must show: its pid, its path (as UTF-16) and no description.
void ExpectSleeperRow(const std::string& path, const std::u16string& shownPath,
                      const std::u16string& snapshotName) {
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), path));
  const Sleeper sleeper(path);
  ASSERT_TRUE(sleeper.Started());
  const auto row = RefreshAndFind(sleeper.Port());
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)[ColumnOf(Field::ProcessId)], PidText(sleeper.Pid()));
  EXPECT_EQ((*row)[ColumnOf(Field::Executable)], shownPath);
  EXPECT_EQ((*row)[ColumnOf(Field::Other)], u"");
  EXPECT_TRUE(IsValidUtf16((*row)[ColumnOf(Field::Executable)]));
  EXPECT_EQ(GetProcessFileName(static_cast<std::uint32_t>(sleeper.Pid())), shownPath);
  const ProcessSnapshot snapshot;
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), static_cast<std::uint32_t>(sleeper.Pid())),
            snapshotName);
}

struct OddPathCase {
  const char* label;
  std::string directory;  // bytes of the directory name
  std::u16string shown;   // what the row shows for it
};

class OddPathTest : public ::testing::TestWithParam<OddPathCase> {};

TEST_P(OddPathTest, RowShowsThePathWithInvalidBytesReplaced) {
  const OddPathCase& c = GetParam();
  const TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string folder = dir.Path() + "/" + c.directory;
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ExpectSleeperRow(folder + "/odd sleeper\t1",
                   Widen(dir.Path()) + u"/" + c.shown + u"/odd sleeper\t1", u"odd sleeper\t1");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OddPathTest,
    ::testing::Values(OddPathCase{"spaces", "with  two spaces ", u"with  two spaces "},
                      OddPathCase{"tab", "tab\there", u"tab\there"},
                      OddPathCase{"newline", "new\nline", u"new\nline"},
                      OddPathCase{"japanese", "情報 更新", u"情報 更新"},
                      OddPathCase{"astral", "smile\xF0\x9F\x98\x80", u"smile\U0001F600"},
                      OddPathCase{"invalid", "bad\xFF\xFE", u"bad\uFFFD\uFFFD"},
                      OddPathCase{"cutSequence", "cut\xE6\x97", u"cut\uFFFD\uFFFD"},
                      OddPathCase{"surrogateBytes", "sur\xED\xA0\x80", u"sur\uFFFD\uFFFD\uFFFD"}),
    [](const ::testing::TestParamInfo<OddPathCase>& param) {
      return std::string(param.param.label);
    });

TEST(OddProcessTest, DeletedExecutableShowsTheKernelsDeletedMark) {
  const TempDir dir;
  const std::string path = dir.Path() + "/gone sleeper";
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), path));
  const Sleeper sleeper(path);
  ASSERT_TRUE(sleeper.Started());
  ASSERT_EQ(::unlink(path.c_str()), 0);
  const auto row = RefreshAndFind(sleeper.Port());
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)[ColumnOf(Field::ProcessId)], PidText(sleeper.Pid()));
  EXPECT_EQ((*row)[ColumnOf(Field::Executable)], Widen(path) + u" (deleted)");
  EXPECT_EQ((*row)[ColumnOf(Field::Other)], u"");
  const ProcessSnapshot snapshot;
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), static_cast<std::uint32_t>(sleeper.Pid())),
            u"gone sleeper (deleted)");
}

// A path longer than the 1024-character module buffer is cut to 1023
// characters and its NUL; a character outside the BMP is never cut in half.
struct LongPathCase {
  const char* label;
  bool astralAtCut;
  std::size_t shownChars;
};

class LongPathTest : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(LongPathTest, PathIsCutAsTheBufferSays) {
  const LongPathCase& c = GetParam();
  const TempDir dir;
  std::string path = dir.Path() + "/";
  // Components of 200 characters; the astral character, when asked for,
  // starts at character 1022, so its second half would be the 1024th.
  while (path.size() < 1022) path += (path.size() % 201 == 200) ? '/' : 'd';
  if (c.astralAtCut) path += "\xF0\x9F\x98\x80";
  path += std::string(150, 'e') + "/" + std::string(150, 'f');
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(path).parent_path()));
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), path));
  const Sleeper sleeper(path);
  ASSERT_TRUE(sleeper.Started());

  std::u16string full = Widen(path.substr(0, 1022));
  if (c.astralAtCut) full += u"\U0001F600";
  full += Widen(path.substr(c.astralAtCut ? 1026 : 1022));
  const std::u16string expected = full.substr(0, c.shownChars);

  const std::u16string fileName = GetProcessFileName(static_cast<std::uint32_t>(sleeper.Pid()));
  EXPECT_EQ(fileName.size(), c.shownChars);
  EXPECT_EQ(fileName, expected);
  EXPECT_TRUE(IsValidUtf16(fileName));
  const auto row = RefreshAndFind(sleeper.Port());
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)[ColumnOf(Field::Executable)], expected);
  const ProcessSnapshot snapshot;
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), static_cast<std::uint32_t>(sleeper.Pid())),
            std::u16string(150, u'f'));
}

INSTANTIATE_TEST_SUITE_P(Paths, LongPathTest,
                         ::testing::Values(LongPathCase{"ascii", false, 1023},
                                           LongPathCase{"astralAtTheCut", true, 1022}),
                         [](const ::testing::TestParamInfo<LongPathCase>& param) {
                           return std::string(param.param.label);
                         });

TEST(OddProcessTest, RewrittenArgumentsAndNameDoNotChangeTheRow) {
  const TempDir dir;
  const std::string path = dir.Path() + "/renamer";
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), path));
  const Sleeper sleeper(path, {"--argv0", "(fake) name) with spaces", "--comm", "x) 1 2 (y"});
  ASSERT_TRUE(sleeper.Started());
  const auto row = RefreshAndFind(sleeper.Port());
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)[ColumnOf(Field::ProcessId)], PidText(sleeper.Pid()));
  EXPECT_EQ((*row)[ColumnOf(Field::Executable)], Widen(path));
  const ProcessSnapshot snapshot;
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), static_cast<std::uint32_t>(sleeper.Pid())),
            u"renamer");
  // The kernel's view of the rewrite, which a viewer without rights sees
  // (RobustnessRightsTest): the new name holds ')' and spaces.
  const auto stat = ReadWholeFile("/proc/" + std::to_string(sleeper.Pid()) + "/stat");
  ASSERT_TRUE(stat.has_value());
  const auto fields = ParseStat(*stat);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->comm, "x) 1 2 (y");
  // The start time is counted from the last ')', as the kernel writes it:
  // the twentieth field after the name.
  std::istringstream after(stat->substr(stat->rfind(')') + 1));
  std::string field;
  for (int i = 0; i < 20; ++i) after >> field;
  EXPECT_EQ(std::to_string(fields->startTime), field);
}

TEST(OddProcessTest, ZombieHasNoPathAndItsNameInTheSnapshot) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, "vantro-zombie");
    ::_exit(0);
  }
  const std::string statPath = "/proc/" + std::to_string(child) + "/stat";
  bool zombie = false;
  for (int i = 0; i < 200 && !zombie; ++i) {
    const auto stat = ReadWholeFile(statPath);
    zombie = stat && stat->find(") Z ") != std::string::npos;
    if (!zombie) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(zombie);
  const auto pid = static_cast<std::uint32_t>(child);
  EXPECT_EQ(GetProcessFileName(pid), u"");
  {
    const ProcessSnapshot snapshot;
    EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), pid), u"vantro-zombie");
  }
  PlainList list;
  RefreshConnectionList(list);
  ExpectAllRowsWellFormed(list);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
}

TEST(OddProcessTest, KernelThreadHasNoPathAndItsNameInTheSnapshot) {
  const auto stat = ReadWholeFile("/proc/2/stat");
  const auto fields = stat ? ParseStat(*stat) : std::nullopt;
  if (!fields || fields->comm != "kthreadd") GTEST_SKIP() << "no kernel thread visible as pid 2";
  EXPECT_EQ(GetProcessFileName(2), u"");
  const ProcessSnapshot snapshot;
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 2), u"kthreadd");
  EXPECT_EQ(GetFileDescription(u""), u"");
}

}  // namespace
}  // namespace linuxos::testing
