// Which installed package lists a file, and that package's summary and
// maintainer: the Debian package database as version information. Built
// from "status" and "info/*.list" read directly (no command is ever run),
// or taken over from an image a previous run kept (IndexStore.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "os/linux/PackageImage.h"

namespace linuxos::dpkg {

// Every file of every installed package, keyed by its directory made
// canonical (so /bin/bash of the database is found as /usr/bin/bash) plus
// its base name, in an image (PackageImage.h) that answers a path with one
// probe sequence.
class PackageIndex {
 public:
  // Nothing when root has no status file (no dpkg on this machine).
  // `source` names the state of the database the index is built from; it is
  // kept in the image so a stored one can be matched against the database.
  static std::optional<PackageIndex> Build(const std::string& root, std::string_view source = {});

  // An index over an image made by Build, e.g. read back from a file.
  // Nothing when the bytes are not a whole image.
  static std::optional<PackageIndex> FromImage(std::shared_ptr<const image::Bytes> bytes);

  // The package that lists `path`: first as given, then with its directory
  // made canonical. Directories of the database are not files of a package.
  [[nodiscard]] std::optional<PackageText> Find(const std::string& path) const;

  [[nodiscard]] std::size_t FileCount() const { return view_.FileCount(); }
  [[nodiscard]] std::string_view Source() const { return view_.Source(); }
  [[nodiscard]] const image::Bytes& Image() const { return view_.Image(); }

  // Directories made canonical by Find are remembered, so a program's
  // rows do not each pay for a realpath; the owner forgets them whenever
  // it checks the database for changes, so links changed since are seen.
  void ForgetResolvedDirectories() const { resolved_.clear(); }

 private:
  explicit PackageIndex(image::View view) : view_(std::move(view)) {}

  image::View view_;
  // Looked up by string_view, so a row's lookup allocates nothing.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  mutable std::unordered_map<std::string, std::string, Hash, std::equal_to<>> resolved_;
  mutable std::string joined_;
};

}  // namespace linuxos::dpkg
