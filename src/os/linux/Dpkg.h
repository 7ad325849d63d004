// The Debian package database as version information: which installed
// package lists a file, and that package's summary and maintainer. The
// parsers are pure functions over any bytes (a fuzzer feeds them); the index
// reads "status" and "info/*.list" directly and never runs a command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

struct PackageText {
  std::string summary;
  std::string maintainerName;
};

// Every file of every installed package, keyed by its directory made
// canonical (so /bin/bash of the database is found as /usr/bin/bash) plus
// its base name. Keys live back to back in one buffer and an open-addressing
// table of (hash, key, package) answers a path with one probe sequence.
class PackageIndex {
 public:
  // Nothing when root has no status file (no dpkg on this machine).
  static std::optional<PackageIndex> Build(const std::string& root);

  // The package that lists `path`: first as given, then with its directory
  // made canonical. Directories of the database are not files of a package.
  [[nodiscard]] const PackageText* Find(const std::string& path) const;

  [[nodiscard]] std::size_t FileCount() const { return count_; }

  // Directories made canonical by Find are remembered, so a program's
  // rows do not each pay for a realpath; the owner forgets them whenever
  // it checks the database for changes, so links changed since are seen.
  void ForgetResolvedDirectories() const { resolved_.clear(); }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t package = kEmpty;
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  [[nodiscard]] const Slot* Lookup(std::string_view key) const;
  void Insert(std::uint32_t offset, std::uint32_t length, std::uint32_t package);

  std::vector<PackageText> packages_;
  std::string keys_;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::size_t count_ = 0;
  mutable std::unordered_map<std::string, std::string> resolved_;
};

}  // namespace linuxos::dpkg
