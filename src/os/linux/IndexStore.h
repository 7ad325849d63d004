// The package index kept between runs: one file, "dpkg-index", in the
// user's cache directory, so a new process need not read the whole package
// database (about a thousand files) before its first answer. The stored
// image says which state of the database it was made from; an image of any
// other state is built again.
//
// The file is used only when it is ours: the directory and the file belong
// to the effective user, nobody else may write them, and the file is not a
// link. It is written whole under a temporary name and renamed into place,
// so a reader finds the old image or the new one, never half of one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/linux/PackageIndex.h"

namespace linuxos::dpkg {

// "$XDG_CACHE_HOME/vantro", else "$HOME/.cache/vantro" (the home from the
// password database when HOME is unset); "" when no home is known.
std::string DefaultStoreDir();

// The stored index when it was made from `source`; nothing when there is
// none, it is not ours, it is damaged or it was made from another state.
std::optional<PackageIndex> LoadStoredIndex(const std::string& dir, std::string_view source);

// Keeps `index` for later runs; false when it could not (no home, a full
// disk, a directory that is not ours): the program then simply builds the
// index again next time.
bool StoreIndex(const std::string& dir, const PackageIndex& index);

}  // namespace linuxos::dpkg
