// The pacman local database as pacman writes it: "local/<name>-<version>/desc"
// and ".../files", each a list of "%SECTION%" headers followed by one value
// a line and ended by a blank line. The parsers are pure functions over any
// bytes (a fuzzer feeds them); PacmanSource.h reads the files.
#pragma once

#include <string_view>
#include <vector>

namespace linuxos::packages::pacman {

// The fields of a desc file we use; views into the parsed text, empty when
// missing. Only the first line of a section counts.
struct Desc {
  std::string_view name;
  std::string_view description;
  std::string_view packager;
};

// A line counts only when its "\n" was written: a file cut mid-line (pacman
// interrupted, a disk full) gives no half value.
Desc ParseDesc(std::string_view text);

// The entries of the %FILES% section, as listed: relative to the root, a
// directory ending in "/". Other sections are skipped.
std::vector<std::string_view> ParseFiles(std::string_view text);

}  // namespace linuxos::packages::pacman
