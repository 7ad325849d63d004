// The package-database parsers over malformed, truncated and odd input: a
// table of cases, each with the one answer that is not garbage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/linux/packages/DpkgParse.h"

namespace {

using namespace std::string_literals;
namespace dpkg = linuxos::packages::dpkg;

// A stanza is a run of lines up to a blank one, and a line of only spaces or tabs counts as blank.
// A field the stanza lacks is expected as an empty string, and a block without one field line
// makes no stanza: " lonely\n\tlines\n" gives none, while a garbage line followed by "Package: a"
// gives one.
TEST(DpkgParserTest, StatusStanzas) {
  struct Case {
    const char* name;
    std::string input;
    // The place in a row is the field's meaning: the checks below read indexes 0 to 4 in this
    // order, so each row needs all five strings, empty ones included.
    std::vector<std::vector<std::string>>
        expected;  // package, arch, status, maintainer, description
  };
  // A line that starts with a space or tab continues the field before it and is dropped:
  // "Description: sum\n more" is expected as "sum", and an indented "Package: evil" must not
  // replace the package "a". The nul case needs the s suffix, as a plain literal would end at the
  // nul when made into a string.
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
    // Fatal on purpose: the loop below indexes c.expected by the parsed stanzas, so a surplus
    // stanza would read past its end.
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

// The status is taken as exactly three words, split at runs of spaces or tabs. The first may be
// "install" or "hold", but the second must be "ok" and the third "installed": "install reinstreq
// installed" fails on the second, "install ok unpacked" on the third, and a fourth word fails too.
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

// The name is what stands before the first '<', trimmed at both ends but not inside: "  Spaced
// Name  <x@y> " keeps its three inner spaces. A missing '>' changes nothing, and an address alone
// leaves an empty name.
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

// Empty lines are dropped, a carriage return at a line's end is cut off, and a last line without a
// newline still counts. Paths are otherwise handed on as written: "/." is not normalised and
// spaces stay.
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
    // The parser returns views, and a vector of views has no comparison with a vector of strings,
    // hence the copy.
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()), c.paths);
  }
}

// The ".list" ending is required and cut off first, then the first ':' splits the rest, so
// "a:b:c.list" is package "a" with architecture "b:c". An empty architecture is accepted, an empty
// package is not.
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
    // A rejected name has no owner to look into; the last two columns of such a row are not
    // compared.
    if (!owner) continue;
    EXPECT_EQ(owner->package, c.package);
    EXPECT_EQ(owner->architecture, c.architecture);
  }
}

// Each entry as "from > to by package" ("by :" for a local one).
std::vector<std::string> DiversionsIn(std::string_view text) {
  std::vector<std::string> out;
  for (const dpkg::Diversion& d : dpkg::ParseDiversions(text)) {
    // The parser gives a local diversion an empty package; it is shown as ":" here, as the
    // database writes it.
    out.push_back(std::string(d.from) + " > " + std::string(d.to) + " by " +
                  (d.package.empty() ? std::string(":") : std::string(d.package)));
  }
  return out;
}

// Entries are groups of three lines: from, to, package. A bad group is skipped whole and reading
// goes on at the fourth line, with no search for a new start: in "/a, /a.real, /b, /b.real, q" the
// first group fails because "/b" is no package name, and the two lines left are no full group.
// Empty lines count as lines here, unlike in ParseList.
TEST(DpkgParserTest, Diversions) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"as dpkg writes it",
       "/usr/bin/pg_config\n/usr/bin/pg_config.libpq-dev\npostgresql-common\n"
       "/etc/issue\n/etc/issue.orig\n:\n",
       {"/usr/bin/pg_config > /usr/bin/pg_config.libpq-dev by postgresql-common",
        "/etc/issue > /etc/issue.orig by :"}},
      {"no newline at the end", "/a\n/a.real\npkg", {"/a > /a.real by pkg"}},
      {"crlf", "/a\r\n/a.real\r\npkg\r\n", {"/a > /a.real by pkg"}},
      {"cut after the first line of a group", "/a\n/a.real\npkg\n/b\n", {"/a > /a.real by pkg"}},
      {"cut after the second line of a group",
       "/a\n/a.real\npkg\n/b\n/b.real\n",
       {"/a > /a.real by pkg"}},
      {"cut inside a path", "/a\n/a.re", {}},
      {"a relative path", "a\n/a.real\npkg\n/b\n/b.real\npkg\n", {"/b > /b.real by pkg"}},
      {"an empty path", "\n/a.real\npkg\n/b\n/b.real\npkg\n", {"/b > /b.real by pkg"}},
      {"diverted to itself", "/a\n/a\npkg\n", {}},
      {"no package", "/a\n/a.real\n\n", {}},
      {"a path where the package belongs", "/a\n/a.real\n/b\n/b.real\nq\n", {}},
      {"a package name with spaces", "/a\n/a.real\nsome pkg\n", {}},
      {"package names dpkg allows",
       "/a\n/a.x\nlib++6.1_x-y\n/b\n/b.x\n0ad\n",
       {"/a > /a.x by lib++6.1_x-y", "/b > /b.x by 0ad"}},
      {"a package name starting with a sign", "/a\n/a.x\n-pkg\n", {}},
      {"one diversion a path: the first counts",
       "/a\n/a.one\np\n/a\n/a.two\nq\n",
       {"/a > /a.one by p"}},
      {"a nul byte in a path", "/a\0b\n/a.x\np\n/c\n/c.x\np\n"s, {"/c > /c.x by p"}},
      {"spaces kept in paths", "/a b \n/a b.x\np\n", {"/a b  > /a b.x by p"}},
      {"empty", "", {}},
      {"only newlines", "\n\n\n\n\n\n", {}},
      {"binary", "\xff\xfe/\x01\n\x80\n\n"s, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiversionsIn(c.input), c.expected);
  }
  // A huge file costs its size, nothing more.
  std::string many;
  // Every path is different, since a repeated one would be dropped and the count would fall short
  // of 100000.
  for (int i = 0; i < 100000; ++i) {
    many += "/d/" + std::to_string(i) + "\n/d/" + std::to_string(i) + ".x\np\n";
  }
  EXPECT_EQ(dpkg::ParseDiversions(many).size(), 100000u);
}

// Where each package's listed file is, as dpkg puts it.
TEST(DpkgParserTest, WhereADivertedFileIs) {
  // The local entry stands between the two by "wrap", so the DivertedBy check below also shows
  // that it is left out and that the others keep their order.
  const dpkg::Diversions diversions(
      "/usr/bin/tool\n/usr/bin/tool.base\nwrap\n"
      "/etc/motd\n/etc/motd.local\n:\n"
      "/usr/bin/other\n/usr/share/wrap/other\nwrap\n");
  struct Case {
    const char* package;
    const char* path;
    const char* where;
  };
  // Only a whole path matches: "/usr/bin/too", "/usr/bin/tool2" and "/usr/bin/tool/" come back
  // unchanged. A diversion's target is not itself moved, so "/usr/bin/tool.base" stays. An empty
  // package is simply not "wrap", so its "/usr/bin/tool" is moved like that of "base".
  const Case cases[] = {
      {"base", "/usr/bin/tool", "/usr/bin/tool.base"},  // another package's file
      {"wrap", "/usr/bin/tool", "/usr/bin/tool"},       // the diverting package's own
      {"base", "/usr/bin/tool.base", "/usr/bin/tool.base"},
      {"base", "/etc/motd", "/etc/motd.local"},  // local: every package's file is moved
      {"wrap", "/etc/motd", "/etc/motd.local"},
      {"base", "/usr/bin/other", "/usr/share/wrap/other"},
      {"base", "/usr/bin/tool2", "/usr/bin/tool2"},  // no diversion
      {"base", "/usr/bin/too", "/usr/bin/too"},
      {"base", "/usr/bin/tool/", "/usr/bin/tool/"},
      {"", "/usr/bin/tool", "/usr/bin/tool.base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.package) + " " + c.path);
    EXPECT_EQ(diversions.Where(c.package, c.path), c.where);
  }
  EXPECT_FALSE(diversions.Empty());
  // These are the paths diverted from, not where the files went.
  const std::vector<std::string_view>& own = diversions.DivertedBy("wrap");
  EXPECT_EQ(std::vector<std::string>(own.begin(), own.end()),
            (std::vector<std::string>{"/usr/bin/tool", "/usr/bin/other"}));
  EXPECT_TRUE(diversions.DivertedBy("base").empty());
  EXPECT_TRUE(diversions.DivertedBy("").empty());  // a local diversion is nobody's
  // Two lines are no full group, so nothing is kept.
  EXPECT_TRUE(dpkg::Diversions("/a\n/b\n").Empty());
  EXPECT_TRUE(dpkg::Diversions().Empty());
}

}  // namespace
