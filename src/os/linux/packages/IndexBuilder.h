// Builds a package index image from package sources: what each source
// reads, and the parts of an index built before that did not change. After
// a small change the image made is an overlay over the whole image the
// previous index rests on (PackageImage.h), so that neither the names of
// the parts that did not change nor the table of all files is copied,
// hashed or written again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/linux/packages/CanonicalDirs.h"
#include "os/linux/packages/PackageImage.h"
#include "os/linux/packages/PackageSource.h"

namespace linuxos::packages {

class IndexBuilder final : public PackageSink {
 public:
  // `previous` (may be null) and `base`, the whole image under it when it
  // is an overlay, must outlive the builder.
  explicit IndexBuilder(const image::View* previous, const image::View* base = nullptr)
      : previous_(previous),
        base_(previous != nullptr && previous->BaseId() == 0 ? previous : base) {}

  // What follows comes from the source `name` (until the next call).
  void BeginSource(std::string_view name);
  // Takes over everything the previous index holds of the current source;
  // false (and nothing added) when it cannot.
  bool ReuseSource();
  // Drops what the current source added since BeginSource: a read that
  // failed half-way leaves nothing behind.
  void DiscardSource();

  std::uint32_t AddPackage(std::string_view description, std::string_view company) override;
  void AddFile(std::uint32_t package, std::string_view path) override;
  bool ReuseUnit(std::uint32_t package, std::string_view name, std::string_view stamp) override;
  void BeginUnit(std::string_view name, std::string_view stamp) override;
  void Expect(std::size_t bytes) override;

  // The image; null when it would not fit the format. An overlay over the
  // previous index's base when the paths that changed, with those of the
  // parts gone, come to at most `overlayPercent` of the base's names and
  // nothing else stands in the way; a whole image otherwise.
  std::shared_ptr<const image::MemoryBytes> Finish(std::string_view source,
                                                   unsigned overlayPercent = 0);

 private:
  struct Unit {
    std::uint32_t source;
    std::string name;
    std::string stamp;
    std::uint32_t package;
    std::uint32_t keysBegin;
    std::uint32_t keysEnd;
    std::vector<std::uint32_t> aliases;
    bool inBase = false;  // keys are bytes of the base's names, not of keys_
  };

  // Appends a unit of the previous index for `package`; false when its
  // names cannot be read.
  bool Append(const image::Unit& old, std::uint32_t package);
  bool LoadPrevious();
  void UseAliases(Unit& unit, const std::vector<std::uint32_t>& aliases);
  std::shared_ptr<const image::MemoryBytes> FinishOverlay(std::string_view source,
                                                          unsigned overlayPercent);
  bool LoadBaseNames();

  // What every image holds besides its paths, viewing this builder's
  // texts. Only an overlay has units whose names stand in its base.
  struct ImageParts {
    std::vector<PackageText> packages;
    std::vector<image::Alias> aliases;
    std::vector<image::Unit> units;
  };
  [[nodiscard]] ImageParts Parts(bool overlay) const;

  const image::View* previous_;
  const image::View* base_;
  std::optional<std::string> baseNames_;
  std::optional<image::StoredUnits> previousUnits_;
  bool previousLoaded_ = false;
  // Units of the previous index from the current source, by name.
  std::unordered_map<std::string_view, std::vector<std::size_t>> previousByName_;

  std::vector<std::string> sourceNames_;
  std::vector<std::pair<std::string, std::string>> packages_;
  std::string keys_;  // every listed path followed by '\n', unit after unit
  std::vector<Unit> units_;
  CanonicalDirs dirs_;
  bool tooBig_ = false;
  // Where the current source's additions begin.
  std::size_t sourceKeys_ = 0;
  std::size_t sourceUnits_ = 0;
  std::size_t sourcePackages_ = 0;

  // The named unit being read, and the directory of the last path added.
  bool inUnit_ = false;
  std::string unitName_;
  std::string unitStamp_;
  bool unitOpen_ = false;  // units_.back() is the one files go to
  std::string lastDir_;
  const CanonicalDirs::Dir* lastCanonical_ = nullptr;
};

}  // namespace linuxos::packages
