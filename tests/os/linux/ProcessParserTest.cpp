// The /proc parsers over malformed, truncated and odd input: a table of
// cases, each with the one answer that is not garbage.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/linux/ProcFiles.h"

namespace {

using namespace std::string_literals;

// The command name runs from the first "(" to the last ")", so "12 (a) b)" gives "a) b". Only a
// missing or reversed pair of brackets makes the parse fail. A start time that is absent, negative
// or too large for 64 bits is given as 0, with the name still delivered.
TEST(ProcessParserTest, Stat) {
  struct Case {
    std::string input;
    bool parsed;
    std::string comm;
    std::uint64_t startTime;
  };
  // Fields 3 to 21, then the start time (22) and two more.
  const std::string tail = " S 42 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 5 0 8589934597 123 9\n";
  // Ends right after field 22, so the start time is followed by the newline and not by another
  // field.
  const std::string shortTail = " S 42 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 5 0 77\n";
  // 8589934597 is 2^33 + 5, so a start time squeezed into 32 bits would show up as 5. The last
  // case has NUL bytes around and inside the brackets: they are data, and the name is one NUL
  // byte.
  const Case cases[] = {
      {"12 (bash)" + tail, true, "bash", 8589934597u},
      {"12 (a) b)" + tail, true, "a) b", 8589934597u},
      {"12 (x (y))" + tail, true, "x (y)", 8589934597u},
      {"12 ( sp ace )" + tail, true, " sp ace ", 8589934597u},
      {"12 ()" + tail, true, "", 8589934597u},
      {"12 (last)" + shortTail, true, "last", 77},
      {"12 (cut) S 42", true, "cut", 0},
      {"12 (cut) S", true, "cut", 0},
      {"12 (bad)" + std::string(" S 42 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 5 0 -1 1\n"), true, "bad",
       0},
      {"12 (big)" +
           std::string(" S 42 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 5 0 99999999999999999999999\n"),
       true, "big", 0},
      {"12 (cut", false, "", 0},
      {"12 cut)", false, "", 0},
      {"12 )cut(", false, "", 0},
      {"", false, "", 0},
      {"\0\0(\0)\0"s, true, "\0"s, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto fields = linuxos::ParseStat(c.input);
    ASSERT_EQ(fields.has_value(), c.parsed);
    if (!fields) continue;
    EXPECT_EQ(fields->comm, c.comm);
    EXPECT_EQ(fields->startTime, c.startTime);
  }
}

// argv[0] is all bytes up to the first NUL, or the whole text if there is none, spaces included.
// The base name is what follows the last slash, so "dir/" has an empty one, and a caller needs
// something to fall back on.
TEST(ProcessParserTest, Argv0AndBaseName) {
  struct Case {
    std::string cmdline;
    std::string argv0;
    std::string base;
  };
  const Case cases[] = {
      {"/usr/bin/bash\0-l\0"s, "/usr/bin/bash", "bash"},
      {"bash\0"s, "bash", "bash"},
      {"no nul at all", "no nul at all", "no nul at all"},
      {"", "", ""},
      {"\0"s, "", ""},
      {"/\0"s, "/", ""},
      {"dir/\0x"s, "dir/", ""},
      {"a/b/c", "a/b/c", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmdline);
    EXPECT_EQ(linuxos::Argv0(c.cmdline), c.argv0);
    EXPECT_EQ(linuxos::BaseName(linuxos::Argv0(c.cmdline)), c.base);
  }
}

// Only the newline at the end is taken off. Brackets mean nothing in this file, so the ")" of "a
// b)" stays.
TEST(ProcessParserTest, CommFile) {
  EXPECT_EQ(linuxos::CommFromCommFile("bash\n"), "bash");
  EXPECT_EQ(linuxos::CommFromCommFile("bash"), "bash");
  EXPECT_EQ(linuxos::CommFromCommFile("\n"), "");
  EXPECT_EQ(linuxos::CommFromCommFile(""), "");
  EXPECT_EQ(linuxos::CommFromCommFile("a b)\n"), "a b)");
}

// The exe link's base name wins, even over a differing argv[0]. Without a link, argv[0] is used if
// it agrees with the command name, which the kernel cuts to 15 bytes: "a-very-long-exe" is the
// start of "a-very-long-executable-name", so the long form is taken. "python3" does not agree with
// "script.py", and there the command name is the answer.
TEST(ProcessParserTest, SnapshotName) {
  struct Case {
    std::optional<std::string> exe;
    std::string cmdline;
    std::string comm;
    std::string expected;
  };
  const Case cases[] = {
      {"/usr/bin/a-very-long-executable-name", "x\0"s, "a-very-long-exe",
       "a-very-long-executable-name"},
      {"/usr/bin/vim (deleted)", "", "vim", "vim (deleted)"},
      {std::nullopt, "/opt/a-very-long-executable-name\0-x\0"s, "a-very-long-exe",
       "a-very-long-executable-name"},
      {std::nullopt, "python3\0script.py\0"s, "script.py", "script.py"},
      {std::nullopt, "", "kworker/0:0", "kworker/0:0"},
      {std::nullopt, "", "", ""},
      {std::nullopt, "abc\0"s, "", ""},
      {std::nullopt, "ab\0"s, "abc", "abc"},
      {std::string(), "sh\0"s, "sh", "sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(linuxos::SnapshotName(c.exe, c.cmdline, c.comm), c.expected);
  }
}

// Also runs the parser over the live stat file of this process, so that the hand-written lines
// above are not the only format it is checked against.
TEST(ProcessParserTest, ReadersReportMissingFiles) {
  EXPECT_FALSE(linuxos::ReadWholeFile("/nonexistent-vantro/file"));
  EXPECT_FALSE(linuxos::ReadLink("/nonexistent-vantro/link"));
  EXPECT_FALSE(linuxos::ReadLink("/proc/self/stat"));  // not a link
  const auto stat = linuxos::ReadWholeFile("/proc/self/stat");
  ASSERT_TRUE(stat);
  EXPECT_TRUE(linuxos::ParseStat(*stat));
}

}  // namespace
