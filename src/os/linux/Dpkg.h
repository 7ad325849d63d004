// The Debian package database as it is written: "status" stanzas and the
// "info/*.list" files. The parsers are pure functions over any bytes (a
// fuzzer feeds them); PackageIndex.h builds the index from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linuxos::dpkg {

// The fields of one status stanza we use; views into the parsed text. A
// field that is missing is empty. Description holds only its first line.
struct StatusStanza {
  std::string_view package;
  std::string_view architecture;
  std::string_view status;
  std::string_view maintainer;
  std::string_view description;
};

// Stanzas are separated by blank lines; continuation lines (starting with a
// space or tab) belong to the field above; "\r\n" ends a line as "\n" does.
std::vector<StatusStanza> ParseStatus(std::string_view text);

// "install ok installed", "hold ok installed": the files are on disk.
bool IsInstalled(std::string_view status);

// "Jane Doe <jane@example.org>" -> "Jane Doe".
std::string_view MaintainerName(std::string_view maintainer);

// The paths of a .list file, one a line; empty lines are skipped.
std::vector<std::string_view> ParseList(std::string_view text);

// "libc6:amd64.list" -> {"libc6", "amd64"}; "bash.list" -> {"bash", ""};
// nothing for a name that is not a .list file.
struct ListOwner {
  std::string_view package;
  std::string_view architecture;
};
std::optional<ListOwner> ParseListFileName(std::string_view fileName);

}  // namespace linuxos::dpkg
