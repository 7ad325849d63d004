// The pure parsers of the package sources: pacman's desc and files, and the
// name in a packager or vendor field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/linux/packages/PackagerName.h"
#include "os/linux/packages/PacmanParse.h"

namespace {

using linuxos::packages::pacman::ParseDesc;
using linuxos::packages::pacman::ParseFiles;

// A line counts only once its newline is there, so "half a lin" gives no description instead of a
// shortened one. A blank line ends a section, which is why an empty %DESC% does not take the
// following %NAME% header as its value.
TEST(PacmanParserTest, Desc) {
  struct Case {
    const char* what;
    std::string text;
    const char* name;
    const char* description;
    const char* packager;
  };
  // The junk case gives its length, 11, because a string built from the bare literal would stop at
  // the leading zero byte. That byte also keeps its %DESC% line from being a header.
  const Case cases[] = {
      {"as pacman writes it",
       "%NAME%\nopenssh\n\n%VERSION%\n9.6p1-1\n\n%DESC%\nSSH protocol implementation\n\n"
       "%PACKAGER%\nJane Doe <jane@archlinux.org>\n\n",
       "openssh", "SSH protocol implementation", "Jane Doe <jane@archlinux.org>"},
      {"no %DESC%", "%NAME%\na\n\n%PACKAGER%\nP\n\n", "a", "", "P"},
      {"value cut mid-line", "%NAME%\na\n\n%DESC%\nhalf a lin", "a", "", ""},
      {"header cut mid-line", "%NAME%\na\n\n%DES", "a", "", ""},
      {"\\r\\n line ends", "%NAME%\r\na\r\n\r\n%DESC%\r\nd\r\n", "a", "d", ""},
      {"only the first line of a section", "%DESC%\none\ntwo\n", "", "one", ""},
      {"a section twice keeps the first", "%DESC%\none\n\n%DESC%\ntwo\n", "", "one", ""},
      {"a value outside a section", "stray\n%DESC%\nd\n", "", "d", ""},
      {"an empty section", "%DESC%\n\n%NAME%\nn\n", "n", "", ""},
      {"%% alone is no header", "%%\nx\n%DESC%\nd\n", "", "d", ""},
      {"nothing", "", "", "", ""},
      {"binary junk", std::string("\0%DESC%\n\xff\xfe\n", 11), "", "", ""},
  };
  for (const Case& c : cases) {
    const auto desc = ParseDesc(c.text);
    EXPECT_EQ(desc.name, c.name) << c.what;
    EXPECT_EQ(desc.description, c.description) << c.what;
    EXPECT_EQ(desc.packager, c.packager) << c.what;
  }
}

// Paths come back as written, with the "/" that marks a directory; the source strips it later.
// Reading stops at the section's end, so %BACKUP% lines are not taken for files, and an unfinished
// last line is dropped.
TEST(PacmanParserTest, Files) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string_view> files;
  };
  const Case cases[] = {
      {"as pacman writes it",
       "%FILES%\nusr/\nusr/bin/\nusr/bin/ssh\n\n%BACKUP%\netc/ssh\tabc\n",
       {"usr/", "usr/bin/", "usr/bin/ssh"}},
      {"cut mid-line", "%FILES%\nusr/\nusr/bin/ss", {"usr/"}},
      {"no %FILES%", "usr/bin/ssh\n", {}},
      {"%FILES% after another section", "%BACKUP%\netc/x\ta\n\n%FILES%\nusr/\n", {"usr/"}},
      {"\\r\\n line ends", "%FILES%\r\nusr/\r\n", {"usr/"}},
      {"nothing", "", {}},
  };
  // Comparing whole lists checks order and count too, so an extra path fails the case.
  for (const Case& c : cases) EXPECT_EQ(ParseFiles(c.text), c.files) << c.what;
}

// The name is what precedes "<", trimmed, even when the closing ">" is cut off. A field that is
// only an address gives an empty name, so an address never stands in as the company.
TEST(PackagerNameTest, TheNameWithoutTheAddress) {
  struct Case {
    const char* field;
    const char* name;
  };
  const Case cases[] = {
      {"Jane Doe <jane@example.org>", "Jane Doe"},
      {"  Jane Doe   <jane@example.org>  ", "Jane Doe"},
      {"SUSE LLC <https://www.suse.com/>", "SUSE LLC"},
      {"Fedora Project", "Fedora Project"},
      {"<jane@example.org>", ""},
      {"jane@example.org", ""},
      {"Jane Doe <jane@exam", "Jane Doe"},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(linuxos::packages::PackagerName(c.field), c.name) << c.field;
}

}  // namespace
