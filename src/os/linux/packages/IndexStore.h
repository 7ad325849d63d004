// The package index kept between runs: one file, "dpkg-index", in the
// user's cache directory, so a new process need not read the whole package
// databases (about a thousand files) before its first answer. The stored
// image says which state of the databases it was made from; an image of any
// other state is the base from which the parts that changed are read again.
// After a small change only an overlay, "dpkg-index-overlay", is written
// beside it (PackageImage.h); it is used only with the very image it was
// made for, and removed when a whole image replaces that one.
//
// A file is used only when it is ours: the directory and the file belong
// to the effective user, nobody else may write them, and the file is a
// regular file, not a link (opened without waiting, so a FIFO in its place
// blocks nothing). Directories are made only inside a directory opened as
// one that belongs to the effective user, never by path. The file is
// written whole under a temporary name and renamed into place, so a reader
// finds the old image or the new one, never half of one. A file whose
// header or table of page sums does not match its checksum is not used at
// all: not as the index, and not as the base of an overlay. Each page of it
// is checked against its sum when a lookup first reads it, and one that
// does not match (a flipped bit on disk) is never used: the index then says
// it is damaged (PackageIndex::Damaged), and is built again and written in
// its place (Version.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/linux/packages/PackageIndex.h"

namespace linuxos::packages {

// "$XDG_CACHE_HOME/vantro", else "$HOME/.cache/vantro" (the home from the
// password database when HOME is unset); "" when no home is known. For
// root, when the directory that names belongs to someone else (sudo -E
// passes a user's HOME on), root's own home from the password database.
std::string DefaultStoreDir();

// The stored index whatever state it was made from; nothing when there is
// none, it is not ours or its header or table of page sums is damaged
// (checked here; each page is checked as a lookup first reads it).
std::optional<PackageIndex> OpenStoredIndex(const std::string& dir);

// The stored index when it was made from `source`; nothing when there is
// none, it is not ours, it is damaged or it was made from another state.
std::optional<PackageIndex> LoadStoredIndex(const std::string& dir, std::string_view source);

// Keeps `index` for later runs (an overlay: only the overlay, the base
// being the kept image it was built on); false when it could not (no home, a full
// disk, a directory that is not ours): the program then simply builds the
// index again next time.
bool StoreIndex(const std::string& dir, const PackageIndex& index);

}  // namespace linuxos::packages
