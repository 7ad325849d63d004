// The Debian package database as it is written: "status" stanzas, the
// "info/*.list" files and "diversions". The parsers are pure functions over any bytes (a
// fuzzer feeds them); PackageIndex.h builds the index from them.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace linuxos::packages::dpkg {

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

// One entry of "diversions": the path diverted, where the files other
// packages list under it are put instead, and the package that diverts it
// (empty for the administrator's own, written ":").
struct Diversion {
  std::string_view from;
  std::string_view to;
  std::string_view package;
};

// The entries of "diversions", three lines each. A group whose paths are
// not absolute or the same, or whose third line is no package name, is
// passed over, as is a later one for a path already diverted (dpkg allows
// one diversion a path) and a last group cut short.
std::vector<Diversion> ParseDiversions(std::string_view text);

// The diversions of a database, asked for every listed path: a diverted
// path stands for the diverting package's file, and the file another
// package lists under it is at the path it was diverted to.
class Diversions {
 public:
  Diversions() = default;
  explicit Diversions(std::string text);
  Diversions(const Diversions&) = delete;
  Diversions& operator=(const Diversions&) = delete;

  [[nodiscard]] bool Empty() const { return byFrom_.empty(); }
  // Where the file that `package`'s list names `path` is: the path it was
  // diverted to, unless `package` is the one that diverts it.
  [[nodiscard]] std::string_view Where(std::string_view package, std::string_view path) const;
  // The paths `package` diverts: its own, whether its list names them or
  // its scripts put them there.
  [[nodiscard]] const std::vector<std::string_view>& DivertedBy(std::string_view package) const;

 private:
  // Most listed paths are not diverted; a bit per (length, last bytes)
  // answers them without hashing the whole path.
  static std::size_t QuickKey(std::string_view path);

  std::string text_;
  std::unordered_map<std::string_view, Diversion> byFrom_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> byPackage_;
  std::bitset<4096> maybe_;
};

}  // namespace linuxos::packages::dpkg
