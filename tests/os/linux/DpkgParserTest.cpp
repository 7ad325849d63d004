// The package-database parsers over malformed, truncated and odd input: a
// table of cases, each with the one answer that is not garbage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/linux/Dpkg.h"

namespace {

using namespace std::string_literals;
namespace dpkg = linuxos::dpkg;

// Each expected row is one stanza, its five columns compared by position with the fields of
// StatusStanza. Blank lines split stanzas, and a run of them, or a line of only spaces and tabs,
// makes no empty stanza in between. A field that is absent is expected as an empty string.
TEST(DpkgParserTest, StatusStanzas) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::vector<std::string>>
        expected;  // package, arch, status, maintainer, description
  };
  // A description keeps its first line only: "sum\n more" gives "sum". An indented line belongs to
  // the field above, so " Package: evil" must not replace "a". The NUL case needs the s suffix,
  // since a plain literal would end at the NUL and test just "Package: a". The huge line is 1 MiB
  // of one value, which must come back whole.
  const Case cases[] = {
      {"plain",
       "Package: a\nStatus: install ok installed\nMaintainer: M <m@x>\nDescription: sum\n more\n",
       {{"a", "", "install ok installed", "M <m@x>", "sum"}}},
      {"crlf",
       "Package: a\r\nArchitecture: amd64\r\nDescription: sum\r\n more\r\n\r\nPackage: b\r\n",
       {{"a", "amd64", "", "", "sum"}, {"b", "", "", "", ""}}},
      {"no trailing newline", "Package: a\nDescription: sum", {{"a", "", "", "", "sum"}}},
      {"several blank lines",
       "\n\n\nPackage: a\n\n\n\nPackage: b\n\n",
       {{"a", "", "", "", ""}, {"b", "", "", "", ""}}},
      {"blank line with spaces",
       "Package: a\n  \t\nPackage: b\n",
       {{"a", "", "", "", ""}, {"b", "", "", "", ""}}},
      {"continuation is not a field",
       "Package: a\n Package: evil\n\tStatus: x\n",
       {{"a", "", "", "", ""}}},
      {"field names ignore case",
       "package: a\nDESCRIPTION:  spaced  \n",
       {{"a", "", "", "", "spaced"}}},
      {"no colon", "garbage line\nPackage: a\n", {{"a", "", "", "", ""}}},
      {"empty value", "Package:\nDescription:\n", {{"", "", "", "", ""}}},
      {"value with colons", "Package: a\nDescription: x: y: z\n", {{"a", "", "", "", "x: y: z"}}},
      {"only continuation", " lonely\n\tlines\n", {}},
      {"empty", "", {}},
      {"nul bytes", "Package: a\0b\n"s, {{"a\0b"s, "", "", "", ""}}},
      {"huge line",
       "Package: a\nDescription: " + std::string(1 << 20, 'd') + "\n",
       {{"a", "", "", "", std::string(1 << 20, 'd')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<dpkg::StatusStanza> stanzas = dpkg::ParseStatus(c.input);
    // This has to be an ASSERT: the loop below uses the index of a stanza for the expected rows
    // too, and would run past them if the counts differed.
    ASSERT_EQ(stanzas.size(), c.expected.size());
    for (std::size_t i = 0; i < stanzas.size(); ++i) {
      EXPECT_EQ(stanzas[i].package, c.expected[i][0]);
      EXPECT_EQ(stanzas[i].architecture, c.expected[i][1]);
      EXPECT_EQ(stanzas[i].status, c.expected[i][2]);
      EXPECT_EQ(stanzas[i].maintainer, c.expected[i][3]);
      EXPECT_EQ(stanzas[i].description, c.expected[i][4]);
    }
  }
}

// The answer depends on the words, not on the exact text: two spaces or a tab between them still
// pass. The first word may be install or hold, the second must be ok and the third installed. Two
// words or four are refused, so "install ok installed extra" is not installed.
TEST(DpkgParserTest, InstalledStatus) {
  struct Case {
    const char* status;
    bool installed;
  };
  const Case cases[] = {
      {"install ok installed", true},
      {"hold ok installed", true},
      {"install  ok\tinstalled", true},
      {"deinstall ok config-files", false},
      {"install ok unpacked", false},
      {"install reinstreq installed", false},
      {"install ok", false},
      {"", false},
      {"install ok installed extra", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(dpkg::IsInstalled(c.status), c.installed);
  }
}

// The name is what stands before the "<", trimmed at both ends, with the spaces inside it kept: "
// Spaced   Name  <x@y> " gives "Spaced   Name". The closing ">" is not needed, and a maintainer
// with only an address has an empty name.
TEST(DpkgParserTest, MaintainerName) {
  struct Case {
    const char* maintainer;
    const char* name;
  };
  const Case cases[] = {
      {"Jane Doe <jane@example.org>", "Jane Doe"},
      {"Jane Doe", "Jane Doe"},
      {"Jane Doe <unterminated", "Jane Doe"},
      {"<only@mail>", ""},
      {"", ""},
      {"  Spaced   Name  <x@y> ", "Spaced   Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maintainer);
    EXPECT_EQ(dpkg::MaintainerName(c.maintainer), c.name);
  }
}

// One path for each line that is not empty. A carriage return before the newline is dropped,
// spaces belong to the path, and a last line without a newline still counts. Directories and the
// "/." entry are delivered like files, so a caller has to expect them.
TEST(DpkgParserTest, ListFiles) {
  struct Case {
    std::string input;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"/.\n/usr\n/usr/bin/a\n", {"/.", "/usr", "/usr/bin/a"}},
      {"/usr/bin/a", {"/usr/bin/a"}},
      {"\n\n/a\n\n/b\n\n", {"/a", "/b"}},
      {"/a\r\n/b\r\n", {"/a", "/b"}},
      {"/with space/file name\n", {"/with space/file name"}},
      {"", {}},
      {"\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::vector<std::string_view> paths = dpkg::ParseList(c.input);
    // The parser returns views; they are copied into strings so that the two vectors have the same
    // type and can be compared.
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()), c.paths);
  }
}

// The name is split at its first colon: "a:b:c.list" gives package "a" and architecture "b:c". An
// empty architecture is accepted but an empty package is not, and ".list" has to be the very end,
// which rules out "bash.list.bak".
TEST(DpkgParserTest, ListFileNames) {
  struct Case {
    const char* name;
    bool parsed;
    const char* package;
    const char* architecture;
  };
  const Case cases[] = {
      {"bash.list", true, "bash", ""},
      {"libc6:amd64.list", true, "libc6", "amd64"},
      {"libc6:.list", true, "libc6", ""},
      {"a:b:c.list", true, "a", "b:c"},
      {".list", false, "", ""},
      {":amd64.list", false, "", ""},
      {"bash.md5sums", false, "", ""},
      {"bash.list.bak", false, "", ""},
      {"list", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto owner = dpkg::ParseListFileName(c.name);
    ASSERT_EQ(owner.has_value(), c.parsed);
    // A refused name has no owner to look at, and the line above has already checked that the
    // refusal was expected.
    if (!owner) continue;
    EXPECT_EQ(owner->package, c.package);
    EXPECT_EQ(owner->architecture, c.architecture);
  }
}

}  // namespace
