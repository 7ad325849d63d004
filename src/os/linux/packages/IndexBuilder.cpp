#include "os/linux/packages/IndexBuilder.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace linuxos::packages {
namespace {

constexpr std::size_t kMaxKeys = std::numeric_limits<std::uint32_t>::max();

// Calls visit(key, offset) for each '\n'-ended path of keys [begin, end).
template <typename Visit>
void ForEachKey(std::string_view all, std::size_t begin, std::size_t end, Visit visit) {
  while (begin < end) {
    const std::size_t newline = all.find('\n', begin);
    if (newline == std::string_view::npos || newline >= end) return;
    visit(all.substr(begin, newline - begin), begin);
    begin = newline + 1;
  }
}

// Paths, each with what is learnt of it: an open-addressing table probed
// with the image's hash, a few times faster here than std::unordered_map,
// which matters because every listed path is looked up once per build. A
// bit table small enough to stay in the cache answers most misses.
template <typename Value>
class PathTable {
 public:
  explicit PathTable(std::size_t expected) : bits_(kBitWords) {
    std::size_t size = 64;
    while (size < expected * 2) size *= 2;
    slots_.resize(size);
  }
  // The key's value, added when new; valid until the next call of At.
  Value& At(std::string_view key) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::uint64_t hash = image::HashOf(key);
    bits_[(hash >> 40) % kBitWords] |= std::uint64_t{1} << (hash >> 58);
    Slot& slot = Place(hash, key, Value{});
    if (!slot.counted) {
      slot.counted = true;
      ++count_;
    }
    return slot.value;
  }
  Value* Find(std::string_view key) {
    const std::uint64_t hash = image::HashOf(key);
    if ((bits_[(hash >> 40) % kBitWords] & (std::uint64_t{1} << (hash >> 58))) == 0) return nullptr;
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.hash == hash && slot.key == key) return &slot.value;
    }
  }
  [[nodiscard]] std::size_t Size() const { return count_; }
  template <typename Visit>
  void ForEach(Visit visit) {
    for (Slot& slot : slots_) {
      if (slot.used) visit(slot.key, slot.value);
    }
  }

 private:
  static constexpr std::size_t kBitWords = std::size_t{1} << 14;  // 1 Mbit, 128 KiB
  struct Slot {
    std::uint64_t hash = 0;
    std::string_view key;
    Value value{};
    bool used = false;
    bool counted = false;
  };
  Slot& Place(std::uint64_t hash, std::string_view key, const Value& value) {
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot.hash = hash;
        slot.key = key;
        slot.value = value;
        slot.used = true;
        return slot;
      }
      if (slot.hash == hash && slot.key == key) return slot;
    }
  }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.used) Place(slot.hash, slot.key, slot.value).counted = true;
    }
  }
  std::vector<std::uint64_t> bits_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// Every listed path and every directory of one, each with how the parts
// list it: laid out as the image's own table (PackageImage.h), so that
// each path is hashed and placed once, here.
class ListingTable {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  ListingTable(std::string_view names, std::size_t expected) : names_(names) {
    std::size_t size = 16;
    while (size * 2 < expected * 3) size *= 2;  // at most two thirds full, as the image's
    slots_.resize(size);
  }
  // The slot of names bytes [offset, offset + length), added when new.
  std::size_t At(std::uint32_t offset, std::uint32_t length) {
    if ((count_ + 1) * 3 > slots_.size() * 2) Grow();
    const std::string_view key = names_.substr(offset, length);
    const std::uint64_t hash = image::HashOf(key);
    const std::size_t i = Place(hash, key);
    image::TableSlot& slot = slots_[i];
    if (slot.length == 0) {
      slot.hashHigh = static_cast<std::uint32_t>(hash >> 32);
      slot.offset = offset;
      slot.length = length;
      ++count_;
    }
    return i;
  }
  std::size_t Find(std::string_view key) const {
    const std::size_t i = Place(image::HashOf(key), key);
    return slots_[i].length == 0 ? kNone : i;
  }
  image::TableSlot& Slot(std::size_t i) { return slots_[i]; }
  [[nodiscard]] const std::vector<image::TableSlot>& Slots() const { return slots_; }
  std::vector<image::TableSlot>& Slots() { return slots_; }

 private:
  // The key's slot, or the free one where it would go.
  [[nodiscard]] std::size_t Place(std::uint64_t hash, std::string_view key) const {
    const auto high = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const image::TableSlot& slot = slots_[i];
      if (slot.length == 0) return i;
      if (slot.hashHigh == high && names_.substr(slot.offset, slot.length) == key) return i;
    }
  }
  void Grow() {
    std::vector<image::TableSlot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const image::TableSlot& slot : old) {
      if (slot.length == 0) continue;
      const std::string_view key = names_.substr(slot.offset, slot.length);
      slots_[Place(image::HashOf(key), key)] = slot;
    }
  }

  std::string_view names_;
  std::vector<image::TableSlot> slots_;
  std::size_t count_ = 0;
};

// Bytes of a base's names read a window at a time into one buffer, for
// reading them all in order without holding them all.
class BaseWindow {
 public:
  explicit BaseWindow(const image::View& base) : base_(base) {}
  // Names bytes [begin, end), valid until the next call; nothing when
  // they cannot be read.
  std::optional<std::string_view> Get(std::uint32_t begin, std::uint32_t end) {
    if (begin > end) return std::nullopt;
    if (begin < at_ || end > at_ + filled_) {
      const std::uint64_t stop =
          std::min<std::uint64_t>(base_.KeysSize(), std::uint64_t{begin} + kWindow);
      const std::size_t need = std::max<std::size_t>(end, static_cast<std::size_t>(stop)) - begin;
      if (need > size_) {
        size_ = std::max(need, kWindow);
        buffer_ = std::make_unique_for_overwrite<char[]>(size_);
      }
      filled_ = need;
      if (!base_.Image().Read(base_.KeysAt() + begin,
                              std::as_writable_bytes(std::span(buffer_.get(), filled_)))) {
        filled_ = 0;
        return std::nullopt;
      }
      at_ = begin;
    }
    return std::string_view(buffer_.get() + (begin - at_), end - begin);
  }

 private:
  static constexpr std::size_t kWindow = std::size_t{1} << 20;
  const image::View& base_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

std::string_view DirectoryOf(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? std::string_view("/") : key.substr(0, slash);
}

}  // namespace

bool IndexBuilder::LoadPrevious() {
  if (!previousLoaded_ && previous_ != nullptr) {
    previousUnits_ = previous_->Units();
    std::vector<image::Unit> noUnits;
    // The units of a whole image are all in the base it is for this build.
    bool fits = true;
    for (image::Unit& u : previousUnits_ ? previousUnits_->units : noUnits) {
      u.inBase = u.inBase || previous_ == base_;
      fits = fits && (!u.inBase || (base_ != nullptr && u.keysEnd <= base_->KeysSize()));
    }
    if (!fits) previousUnits_.reset();
  }
  previousLoaded_ = true;
  return previousUnits_.has_value();
}

void IndexBuilder::BeginSource(std::string_view name) {
  sourceNames_.emplace_back(name);
  sourceKeys_ = keys_.size();
  sourceUnits_ = units_.size();
  sourcePackages_ = packages_.size();
  inUnit_ = false;
  unitOpen_ = false;
  lastCanonical_ = nullptr;
  previousByName_.clear();
  if (!LoadPrevious()) return;
  const std::vector<image::Unit>& units = previousUnits_->units;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i].source == name && !units[i].name.empty()) {
      previousByName_[units[i].name].push_back(i);
    }
  }
}

bool IndexBuilder::ReuseSource() {
  if (sourceNames_.empty() || !LoadPrevious()) return false;
  const std::size_t keysMark = keys_.size();
  const std::size_t unitsMark = units_.size();
  const std::size_t packagesMark = packages_.size();
  std::unordered_map<std::uint32_t, std::uint32_t> packageOf;
  for (const image::Unit& old : previousUnits_->units) {
    if (old.source != sourceNames_.back()) continue;
    auto mapped = packageOf.find(old.package);
    if (mapped == packageOf.end()) {
      const PackageText text = previous_->Package(old.package);
      mapped = packageOf.emplace(old.package, AddPackage(text.summary, text.maintainerName)).first;
    }
    if (!Append(old, mapped->second)) {
      keys_.resize(keysMark);
      units_.resize(unitsMark);
      packages_.resize(packagesMark);
      return false;
    }
  }
  return true;
}

void IndexBuilder::DiscardSource() {
  keys_.resize(sourceKeys_);
  units_.resize(sourceUnits_);
  packages_.resize(sourcePackages_);
  inUnit_ = false;
  unitOpen_ = false;
  lastCanonical_ = nullptr;
}

std::uint32_t IndexBuilder::AddPackage(std::string_view description, std::string_view company) {
  packages_.emplace_back(description, company);
  return static_cast<std::uint32_t>(packages_.size() - 1);
}

void IndexBuilder::Expect(std::size_t bytes) {
  // Canonical directories are at most a little longer than listed ones
  // (/bin becomes /usr/bin); the buffer grows if a database says otherwise.
  if (bytes < kMaxKeys) keys_.reserve(keys_.size() + bytes + bytes / 8 + 64);
}

void IndexBuilder::BeginUnit(std::string_view name, std::string_view stamp) {
  inUnit_ = true;
  unitName_ = name;
  unitStamp_ = stamp;
  unitOpen_ = false;
}

bool IndexBuilder::ReuseUnit(std::uint32_t package, std::string_view name, std::string_view stamp) {
  inUnit_ = false;
  unitOpen_ = false;
  const auto found = previousByName_.find(name);
  if (found == previousByName_.end()) return false;
  for (const std::size_t i : found->second) {
    if (previousUnits_->units[i].stamp != stamp) return false;
  }
  const std::size_t keysMark = keys_.size();
  const std::size_t unitsMark = units_.size();
  for (const std::size_t i : found->second) {
    if (!Append(previousUnits_->units[i], package)) {
      keys_.resize(keysMark);
      units_.resize(unitsMark);
      return false;
    }
  }
  return true;
}

bool IndexBuilder::Append(const image::Unit& old, std::uint32_t package) {
  Unit unit{static_cast<std::uint32_t>(sourceNames_.size() - 1),
            std::string(old.name),
            std::string(old.stamp),
            package,
            old.keysBegin,
            old.keysEnd,
            {},
            true};
  if (!old.inBase) {
    // Paths the previous overlay held itself are copied: they are few.
    const std::optional<std::string> keys = previous_->Keys(old.keysBegin, old.keysEnd);
    if (!keys || (!keys->empty() && keys->back() != '\n')) return false;
    if (keys_.size() + keys->size() > kMaxKeys) return false;
    unit.inBase = false;
    unit.keysBegin = static_cast<std::uint32_t>(keys_.size());
    keys_ += *keys;
    unit.keysEnd = static_cast<std::uint32_t>(keys_.size());
  }
  for (const std::uint32_t a : old.aliases) {
    const auto& [listed, canonical] = previous_->Aliases()[a];
    unit.aliases.push_back(dirs_.AliasId(listed, canonical));
  }
  units_.push_back(std::move(unit));
  unitOpen_ = false;
  return true;
}

void IndexBuilder::UseAliases(Unit& unit, const std::vector<std::uint32_t>& aliases) {
  for (const std::uint32_t a : aliases) {
    if (std::find(unit.aliases.begin(), unit.aliases.end(), a) == unit.aliases.end()) {
      unit.aliases.push_back(a);
    }
  }
}

void IndexBuilder::AddFile(std::uint32_t package, std::string_view path) {
  // Longer than the system takes is no path of a file; '\n' ends a name in
  // the image.
  if (sourceNames_.empty() || path.empty() || path.front() != '/' || path.size() >= PATH_MAX ||
      path.find('\n') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view base = path.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return;
  const std::string_view dir = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  if (!unitOpen_ || units_.back().package != package) {
    const auto at = static_cast<std::uint32_t>(keys_.size());
    units_.push_back({static_cast<std::uint32_t>(sourceNames_.size() - 1),
                      inUnit_ ? unitName_ : std::string(),
                      inUnit_ ? unitStamp_ : std::string(),
                      package,
                      at,
                      at,
                      {}});
    unitOpen_ = true;
    lastCanonical_ = nullptr;
  }
  Unit& unit = units_.back();
  if (lastCanonical_ == nullptr || dir != lastDir_) {
    lastDir_ = dir;
    lastCanonical_ = &dirs_.Of(dir);
    UseAliases(unit, lastCanonical_->aliases);
  }
  const std::string& canonical = lastCanonical_->canonical;
  if (keys_.size() + canonical.size() + base.size() + 2 > kMaxKeys) {
    tooBig_ = true;  // no real database is 4 GiB
    return;
  }
  keys_ += canonical;
  if (canonical.back() != '/') keys_ += '/';
  keys_ += base;
  keys_ += '\n';
  unit.keysEnd = static_cast<std::uint32_t>(keys_.size());
}

bool IndexBuilder::LoadBaseNames() {
  if (!baseNames_ && base_ != nullptr && base_->KeysSize() <= kMaxKeys) {
    baseNames_ = base_->Keys(0, static_cast<std::uint32_t>(base_->KeysSize()));
  }
  return baseNames_.has_value();
}

IndexBuilder::ImageParts IndexBuilder::Parts(bool overlay) const {
  ImageParts parts;
  parts.packages.reserve(packages_.size());
  for (const auto& [summary, maker] : packages_) parts.packages.push_back({summary, maker});
  for (const auto& [listed, canonical] : dirs_.Aliases()) {
    parts.aliases.push_back({listed, canonical});
  }
  parts.units.reserve(units_.size());
  for (const Unit& u : units_) {
    parts.units.push_back({sourceNames_[u.source], u.name, u.stamp, u.package, u.keysBegin,
                           u.keysEnd, u.aliases, overlay && u.inBase});
  }
  return parts;
}

std::shared_ptr<const image::MemoryBytes> IndexBuilder::Finish(std::string_view source,
                                                               unsigned overlayPercent) {
  if (tooBig_) return nullptr;
  if (std::any_of(units_.begin(), units_.end(), [](const Unit& u) { return u.inBase; })) {
    if (auto overlay = FinishOverlay(source, overlayPercent)) return overlay;
    // A whole image: the base's names of the parts that stayed join the
    // ones read, in the order of the parts.
    if (!LoadBaseNames()) return nullptr;
    std::size_t size = 0;
    for (const Unit& u : units_) size += u.keysEnd - u.keysBegin;
    if (size > kMaxKeys) return nullptr;
    std::string joined;
    joined.reserve(size);
    for (Unit& u : units_) {
      const std::string_view from = u.inBase ? std::string_view(*baseNames_) : keys_;
      const auto begin = static_cast<std::uint32_t>(joined.size());
      joined.append(from.substr(u.keysBegin, u.keysEnd - u.keysBegin));
      u.keysBegin = begin;
      u.keysEnd = static_cast<std::uint32_t>(joined.size());
      u.inBase = false;
    }
    keys_ = std::move(joined);
    baseNames_.reset();
  }
  const std::string_view all(keys_);

  // Every listed path and every directory of one, with how the parts list
  // it. A listed path that is some file's directory, or a link to one, is
  // not a file of a package; the counts let a later overlay tell what parts
  // gone leave of a path without reading the parts that stay.
  ListingTable paths(all, static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')));
  for (std::size_t n = 0; n < units_.size(); ++n) {
    const auto number = static_cast<std::uint32_t>(n);
    std::string_view lastDir;
    bool first = true;
    ForEachKey(all, units_[n].keysBegin, units_[n].keysEnd,
               [&](std::string_view key, std::size_t at) {
                 const auto offset = static_cast<std::uint32_t>(at);
                 const std::string_view dir = DirectoryOf(key);
                 if (first || dir != lastDir) {
                   first = false;
                   lastDir = dir;
                   const std::size_t d = paths.At(offset, static_cast<std::uint32_t>(dir.size()));
                   ++paths.Slot(d).info.children;
                 }
                 const std::size_t k = paths.At(offset, static_cast<std::uint32_t>(key.size()));
                 image::PathInfo& info = paths.Slot(k).info;
                 if (info.firstUnit == image::kNoUnit) info.firstUnit = number;
                 ++info.listers;
               });
  }
  for (image::TableSlot& slot : paths.Slots()) {
    if (slot.length == 0) continue;
    const bool file = slot.info.listers != 0 && slot.info.children == 0;
    slot.package = file ? units_[slot.info.firstUnit].package : image::kNoAnswer;
  }
  for (const auto& [listed, canonical] : dirs_.Aliases()) {
    if (const std::size_t i = paths.Find(listed); i != ListingTable::kNone) {
      paths.Slot(i).package = image::kNoAnswer;
    }
  }

  const ImageParts parts = Parts(false);
  return image::MakeWithTable(source, parts.packages, std::move(keys_), paths.Slots(),
                              parts.aliases, parts.units);
}

std::shared_ptr<const image::MemoryBytes> IndexBuilder::FinishOverlay(std::string_view source,
                                                                      unsigned overlayPercent) {
  if (base_ == nullptr || overlayPercent == 0) return nullptr;
  const image::View& base = *base_;

  // The base's parts, and which of them stay: a part is known by where
  // its names start.
  std::optional<image::StoredUnits> ownUnits;
  if (previous_ != base_) ownUnits = base.Units();
  const std::vector<image::Unit>* baseUnits =
      previous_ == base_ ? (previousUnits_ ? &previousUnits_->units : nullptr)
                         : (ownUnits ? &ownUnits->units : nullptr);
  if (baseUnits == nullptr) return nullptr;
  std::unordered_map<std::uint32_t, std::size_t> baseUnitAt;
  for (std::size_t i = 0; i < baseUnits->size(); ++i) {
    const image::Unit& u = (*baseUnits)[i];
    if (u.keysBegin < u.keysEnd) baseUnitAt.emplace(u.keysBegin, i);
  }
  std::vector<bool> kept(baseUnits->size());
  // Where each part of the base that stays is among the parts now.
  std::vector<std::uint32_t> positionOf(baseUnits->size(), image::kNoUnit);
  std::vector<std::uint32_t> remap(base.PackageCount(), image::kNoAnswer);
  for (const Unit& u : units_) {
    if (!u.inBase || u.keysBegin == u.keysEnd) continue;
    const auto at = baseUnitAt.find(u.keysBegin);
    if (at == baseUnitAt.end() || (*baseUnits)[at->second].keysEnd != u.keysEnd) return nullptr;
    kept[at->second] = true;
    positionOf[at->second] = static_cast<std::uint32_t>(&u - units_.data());
    // The base answers with its own package numbers; one of them that now
    // stands for two packages could not say which.
    std::uint32_t& to = remap[(*baseUnits)[at->second].package];
    if (to != image::kNoAnswer && to != u.package) return nullptr;
    to = u.package;
  }
  std::size_t goneBytes = 0;
  for (std::size_t i = 0; i < baseUnits->size(); ++i) {
    if (!kept[i]) goneBytes += (*baseUnits)[i].keysEnd - (*baseUnits)[i].keysBegin;
  }
  if ((keys_.size() + goneBytes) * 100 > base.KeysSize() * std::uint64_t{overlayPercent}) {
    return nullptr;
  }
  // Which listed directories stand for others decides which paths are
  // directories; a change there is rare, and answered by a whole image.
  auto ownAliases = dirs_.Aliases();
  auto baseAliases = base.Aliases();
  std::sort(ownAliases.begin(), ownAliases.end());
  std::sort(baseAliases.begin(), baseAliases.end());
  if (ownAliases != baseAliases) return nullptr;
  const std::string_view fresh(keys_);
  // The names of the parts gone, kept while the overlay is made.
  std::vector<std::string> goneNames;
  goneNames.reserve(baseUnits->size());
  for (std::size_t i = 0; i < baseUnits->size(); ++i) {
    if (kept[i]) continue;
    std::optional<std::string> names =
        base.Keys((*baseUnits)[i].keysBegin, (*baseUnits)[i].keysEnd);
    if (!names) return nullptr;
    goneNames.push_back(std::move(*names));
  }

  // The paths whose answer may differ from the base's: those of the parts
  // read again or gone, and their directories (which may have become, or
  // stopped being, some file's directory). Any other path is listed by
  // the same parts as in the base, and answers as it did there.
  struct Affected {
    std::uint32_t freshFirst = image::kNoUnit;  // the first part read again that lists it
    bool freshChild = false;                    // one of them lists a path in it
    std::uint32_t goneListers = 0;              // lines of parts gone that list it
    std::uint32_t goneChildren = 0;             // runs of their lines in it
    std::uint32_t package = image::kNoAnswer;   // the answer
    std::uint32_t scanFirst = image::kNoUnit;   // found reading every part
    bool scanDirectory = false;
  };
  PathTable<Affected> affected(fresh.size() / 32 + goneBytes / 32);
  for (std::size_t n = 0; n < units_.size(); ++n) {
    if (units_[n].inBase) continue;
    const auto position = static_cast<std::uint32_t>(n);
    ForEachKey(fresh, units_[n].keysBegin, units_[n].keysEnd,
               [&](std::string_view key, std::size_t) {
                 affected.At(DirectoryOf(key)).freshChild = true;
                 Affected& a = affected.At(key);
                 if (a.freshFirst == image::kNoUnit) a.freshFirst = position;
               });
  }
  // Counted as the whole build counts them (PathInfo).
  for (const std::string& names : goneNames) {
    std::string_view lastDir;
    bool first = true;
    ForEachKey(names, 0, names.size(), [&](std::string_view key, std::size_t) {
      const std::string_view dir = DirectoryOf(key);
      Affected& d = affected.At(dir);
      if (first || dir != lastDir) ++d.goneChildren;
      first = false;
      lastDir = dir;
      ++affected.At(key).goneListers;
    });
  }
  PathTable<bool> aliasListed(dirs_.Aliases().size());
  for (const auto& [listed, canonical] : dirs_.Aliases()) aliasListed.At(listed) = true;

  // Their answers as a whole build would give them, from what the base
  // keeps of each path. Only when the first part of the base that listed
  // a path is gone while another that lists it stays is that part unknown.
  bool unknown = false;
  affected.ForEach([&](std::string_view key, Affected& a) {
    const std::optional<image::PathInfo> info = base.Info(key);
    if (!info || info->listers < a.goneListers || info->children < a.goneChildren) {
      unknown = true;
      return;
    }
    if (info->children > a.goneChildren || a.freshChild || aliasListed.Find(key) != nullptr) {
      a.package = image::kNoAnswer;  // a directory
      return;
    }
    std::uint32_t first = a.freshFirst;
    if (info->listers > a.goneListers) {
      if (info->firstUnit >= positionOf.size() || positionOf[info->firstUnit] == image::kNoUnit) {
        unknown = true;
        return;
      }
      first = std::min(first, positionOf[info->firstUnit]);
    }
    a.package = first == image::kNoUnit ? image::kNoAnswer : units_[first].package;
  });
  if (unknown) {
    // Every part, in order, for the first that lists each path. The base's
    // names are read a window at a time: the parts that stay come in the
    // base's order, and the base is most of the names.
    BaseWindow window(base);
    for (std::size_t n = 0; n < units_.size(); ++n) {
      const Unit& u = units_[n];
      std::string_view all = fresh;
      std::size_t begin = u.keysBegin;
      std::size_t end = u.keysEnd;
      if (u.inBase) {
        const std::optional<std::string_view> names = window.Get(u.keysBegin, u.keysEnd);
        if (!names) return nullptr;
        all = *names;
        begin = 0;
        end = all.size();
      }
      std::string_view lastDir;
      bool first = true;
      ForEachKey(all, begin, end, [&](std::string_view key, std::size_t) {
        const std::string_view dir = DirectoryOf(key);
        if (first || dir != lastDir) {
          first = false;
          lastDir = dir;
          if (Affected* d = affected.Find(dir)) d->scanDirectory = true;
        }
        Affected* k = affected.Find(key);
        if (k != nullptr && k->scanFirst == image::kNoUnit)
          k->scanFirst = static_cast<std::uint32_t>(n);
      });
    }
    affected.ForEach([&](std::string_view key, Affected& a) {
      const bool directory = a.scanDirectory || aliasListed.Find(key) != nullptr;
      a.package = directory || a.scanFirst == image::kNoUnit ? image::kNoAnswer
                                                             : units_[a.scanFirst].package;
    });
  }

  std::vector<image::FileEntry> files;
  files.reserve(affected.Size());
  std::string extra;  // affected paths that no part read again lists
  std::uint64_t answered = base.FileCount();
  affected.ForEach([&](std::string_view key, const Affected& a) {
    std::uint32_t offset = 0;
    if (key.data() >= fresh.data() && key.data() < fresh.data() + fresh.size()) {
      offset = static_cast<std::uint32_t>(key.data() - fresh.data());
    } else {
      offset = static_cast<std::uint32_t>(fresh.size() + extra.size());
      extra += key;
      extra += '\n';
    }
    const std::uint32_t package = a.package;
    const std::optional<std::uint32_t> before = base.Probe(key);
    answered += package != image::kNoAnswer ? 1 : 0;
    answered -= before && *before != image::kNoAnswer ? 1 : 0;
    files.push_back({offset, static_cast<std::uint32_t>(key.size()), package});
  });
  if (fresh.size() + extra.size() > kMaxKeys) return nullptr;

  const ImageParts parts = Parts(true);
  const image::Layer layer{base.Id(), remap, answered};
  std::string names = std::move(keys_);
  names += extra;
  return image::Make(source, parts.packages, std::move(names), files, parts.aliases, parts.units,
                     &layer);
}

}  // namespace linuxos::packages
