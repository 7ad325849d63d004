// Which installed package lists a file, and that package's summary and
// maker: the package databases as version information. Built from the
// package sources present on this machine (PackageSource.h), read directly
// (no command is ever run), or taken over from an image a previous run
// kept (IndexStore.h), in whole or for the parts that did not change.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/linux/packages/CanonicalDirs.h"
#include "os/linux/packages/PackageImage.h"
#include "os/linux/packages/PackageSource.h"

namespace linuxos::packages {

// A present source and its stamp, taken before it is read, so a change
// while it is read makes the next check build the index again.
struct SourceState {
  const PackageSource* source;
  std::string stamp;
};

// The present sources of `sources`, in their order, with their stamps.
std::vector<SourceState> PresentSources(const std::vector<std::unique_ptr<PackageSource>>& sources);

// One text for the state of all of them: what an index is made from.
std::string StateOf(std::span<const SourceState> sources);

// Every file of every installed package, keyed by its directory made
// canonical (so /bin/bash of the database is found as /usr/bin/bash) plus
// its base name, in an image (PackageImage.h) that answers a path with one
// probe sequence.
class PackageIndex {
 public:
  // After a change, an overlay over the whole image beneath `previous` as
  // long as what changed since that image was made comes to at most this
  // share of its names (a few hundred upgraded packages on a desktop): past
  // it, lookups would pay for the overlay's size, and the whole image is
  // made again.
  static constexpr unsigned kOverlayPercent = 12;

  // Nothing when no source could be read. `previous`, an index built
  // before, gives back what it holds of the sources and parts of sources
  // whose stamps did not change, instead of their being read again; see
  // kOverlayPercent for `overlayPercent` (0: always a whole image). A source
  // that cannot be read now keeps what `previous` held of it and is
  // recorded as unread: Source() then differs from StateOf(sources), and
  // the next build reads it again. A `previous` found Damaged(), before or
  // while this build reads it, is not built on: the index is then built
  // from the sources alone.
  static std::optional<PackageIndex> Build(std::span<const SourceState> sources,
                                           const PackageIndex* previous = nullptr,
                                           unsigned overlayPercent = kOverlayPercent);

  // The index of the one Debian database at `root`, whatever its state:
  // `source` is kept as the state it was made from. Nothing when root has
  // no status file.
  static std::optional<PackageIndex> Build(const std::string& root, std::string_view source = {});

  // An index over a whole image made by Build, e.g. read back from a file.
  // Nothing when the bytes are not a whole image or fail its checksums:
  // damaged bytes never answer. Bytes that check each page as they read it
  // (a kept file) are checked as lookups read them (see Damaged); any
  // others are checked whole here (image::Verify).
  static std::optional<PackageIndex> FromImage(std::shared_ptr<const image::Bytes> bytes);
  // An overlay over the whole image it was made for; nothing when either
  // is not whole or fails its checksums (as for FromImage), or the overlay
  // was made for another base.
  static std::optional<PackageIndex> FromLayers(std::shared_ptr<const image::Bytes> base,
                                                std::shared_ptr<const image::Bytes> overlay);

  // The package that lists `path`: first as given, then with its longest
  // prefix that is an alias of the databases replaced by what it stands
  // for (again for the result, a few times at most). Matched by text only:
  // a path a process gave us is never looked up on the file system, which
  // a process may control (a hung network mount). Directories of the
  // databases are not files of a package.
  [[nodiscard]] std::optional<PackageText> Find(std::string_view path) const;
  // Whether a lookup (or a build reading it) met a page of its image, or of
  // the base under it, that did not match its sum or could not be read: it
  // missed where it may have had an answer. Answers given before stand (no
  // damaged byte is ever used), but the index must be built again.
  [[nodiscard]] bool Damaged() const;

  [[nodiscard]] std::size_t FileCount() const { return view_.FileCount(); }
  [[nodiscard]] std::string_view Source() const { return view_.Source(); }
  // The overlay's when Layered(), to keep beside the base.
  [[nodiscard]] const image::Bytes& Image() const { return view_.Image(); }
  [[nodiscard]] const image::View& View() const { return view_; }
  [[nodiscard]] bool Layered() const { return base_.has_value(); }
  // The whole image answers rest on: the base of an overlay, or the image.
  [[nodiscard]] const image::View& Base() const { return base_ ? *base_ : view_; }

 private:
  explicit PackageIndex(image::View view, std::optional<image::View> base = std::nullopt);
  static std::optional<PackageIndex> BuildOn(std::span<const SourceState> sources,
                                             const PackageIndex* previous, unsigned overlayPercent);
  [[nodiscard]] std::optional<PackageText> FindExactly(std::string_view path) const;

  image::View view_;
  std::optional<image::View> base_;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> aliases_;
  mutable std::string joined_;
  mutable std::string scratch_;
};

}  // namespace linuxos::packages
