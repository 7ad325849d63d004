/*
 * Assembles an index image from package sources and can take over unchanged parts of a previous
 * image. The order is BeginSource, then either ReuseSource or, package by package, AddPackage
 * followed by ReuseUnit or by BeginUnit and AddFile, with Finish last. Paths go into one buffer,
 * keys_, as canonical names ended by '\n'; each unit covers one contiguous range of it and carries
 * its package, its stamp and the directory aliases it met. Finish drops the paths that prove to be
 * directories and passes the rest to image::Make.
 */
#include "os/linux/IndexBuilder.h"

#include <climits>
#include <limits>

namespace linuxos::dpkg {
namespace {

// Offsets into the key buffer are stored in 32 bits, which bounds its size.
constexpr std::size_t kMaxKeys = std::numeric_limits<std::uint32_t>::max();

// Calls visit(key, offset) for each '\n'-ended path of keys [begin, end).
template <typename Visit>
void ForEachKey(std::string_view all, std::size_t begin, std::size_t end, Visit visit) {
  // The offset passed on counts from the start of all, not from begin, so Finish can store it as
  // it is. A tail without a newline is not visited.
  while (begin < end) {
    const std::size_t newline = all.find('\n', begin);
    if (newline == std::string_view::npos || newline >= end) return;
    visit(all.substr(begin, newline - begin), begin);
    begin = newline + 1;
  }
}

// The directories of the listed paths: an open-addressing set probed with
// the image's own hash, a few times faster here than std::unordered_set,
// which matters because every listed path is looked up once per build.
class DirectorySet {
 public:
  explicit DirectorySet(std::size_t expected) {
    // The size has to stay a power of two for the mask in the probes; doubling from 64 keeps it
    // so, and an estimate of 100 gives 256.
    std::size_t size = 64;
    while (size < expected * 2) size *= 2;
    slots_.resize(size);
  }
  // The set stores the view, not the text, so the characters must outlive it.
  void Insert(std::string_view dir) {
    const std::uint64_t hash = image::HashOf(dir);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = {hash, dir, true};
        // Keeps the table at most half full, so probes end: in 64 slots the 33rd entry makes it
        // 128. Grow replaces the slots, so the reference slot is not to be used after it.
        if (++count_ * 2 > slots_.size()) Grow();
        return;
      }
      if (slot.hash == hash && slot.dir == dir) return;
    }
  }
  [[nodiscard]] bool Contains(std::string_view key) const {
    const std::uint64_t hash = image::HashOf(key);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (!slot.used) return false;
      if (slot.hash == hash && slot.dir == key) return true;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::string_view dir;
    bool used = false;
  };
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    count_ = 0;
    for (const Slot& slot : old) {
      if (slot.used) Insert(slot.dir);
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

std::string_view DirectoryOf(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? std::string_view("/") : key.substr(0, slash);
}

}  // namespace

bool IndexBuilder::LoadPrevious() {
  // The previous units are read at most once; a failure is remembered as well and not tried again.
  if (!previousLoaded_ && previous_ != nullptr) previousUnits_ = previous_->Units();
  previousLoaded_ = true;
  return previousUnits_.has_value();
}

void IndexBuilder::BeginSource(std::string_view name) {
  sourceNames_.emplace_back(name);
  inUnit_ = false;
  unitOpen_ = false;
  lastCanonical_ = nullptr;
  previousByName_.clear();
  if (!LoadPrevious()) return;
  const std::vector<image::Unit>& units = previousUnits_->units;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A unit without a name cannot be found by ReuseUnit; only ReuseSource can carry it over.
    if (units[i].source == name && !units[i].name.empty()) {
      previousByName_[units[i].name].push_back(i);
    }
  }
}

// Copies the units of the current source from the previous image, all or nothing: if one fails,
// the three vectors are cut back to their marks, so the caller can add the source afresh.
bool IndexBuilder::ReuseSource() {
  if (sourceNames_.empty() || !LoadPrevious()) return false;
  const std::size_t keysMark = keys_.size();
  const std::size_t unitsMark = units_.size();
  const std::size_t packagesMark = packages_.size();
  // Maps old package numbers to new ones, so a package shared by several units is added once.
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

std::uint32_t IndexBuilder::AddPackage(std::string_view description, std::string_view company) {
  packages_.emplace_back(description, company);
  return static_cast<std::uint32_t>(packages_.size() - 1);
}

// Only a reservation: a wrong estimate costs time, not correctness.
void IndexBuilder::Expect(std::size_t bytes) {
  // Canonical directories are at most a little longer than listed ones
  // (/bin becomes /usr/bin); the buffer grows if a database says otherwise.
  if (bytes < kMaxKeys) keys_.reserve(keys_.size() + bytes + bytes / 8 + 64);
}

// Only notes the name and stamp. The unit is created by the first path AddFile accepts, so one
// without such a path leaves no record.
void IndexBuilder::BeginUnit(std::string_view name, std::string_view stamp) {
  inUnit_ = true;
  unitName_ = name;
  unitStamp_ = stamp;
  unitOpen_ = false;
}

// Several previous units can share a name, and each must carry the given stamp before any is
// copied. After false, BeginUnit has to come before AddFile, or the new files get neither name nor
// stamp.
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
  const std::optional<std::string> keys = previous_->Keys(old.keysBegin, old.keysEnd);
  // Without the final newline, the next path appended would run on from the last one copied.
  if (!keys || (!keys->empty() && keys->back() != '\n')) return false;
  if (keys_.size() + keys->size() > kMaxKeys) return false;
  Unit unit{static_cast<std::uint32_t>(sourceNames_.size() - 1),
            std::string(old.name),
            std::string(old.stamp),
            package,
            static_cast<std::uint32_t>(keys_.size()),
            0,
            {}};
  keys_ += *keys;
  unit.keysEnd = static_cast<std::uint32_t>(keys_.size());
  for (const std::uint32_t a : old.aliases) {
    // Alias numbers are valid only within their own image, so each is translated through its pair
    // of names into a number of dirs_.
    const auto& [listed, canonical] = previous_->Aliases()[a];
    unit.aliases.push_back(dirs_.AliasId(listed, canonical));
  }
  units_.push_back(std::move(unit));
  // Makes the next AddFile open its own unit instead of extending the copied one.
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
  // A unit has a single package, so files given for packages A, B and A in turn make three units.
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
    // Forces the directory lookup below even when the directory is unchanged, so that the new unit
    // records its aliases too.
    lastCanonical_ = nullptr;
  }
  Unit& unit = units_.back();
  if (lastCanonical_ == nullptr || dir != lastDir_) {
    lastDir_ = dir;
    lastCanonical_ = &dirs_.Of(dir);
    UseAliases(unit, lastCanonical_->aliases);
  }
  const std::string& canonical = lastCanonical_->canonical;
  // The 2 stands for the slash and the newline. Once tooBig_ is set, Finish gives no image at all
  // rather than a partial one.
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

std::shared_ptr<const image::MemoryBytes> IndexBuilder::Finish(std::string_view source) {
  if (tooBig_) return nullptr;
  const std::string_view all(keys_);

  // A listed path that is some file's directory, or a link to one, is not
  // a file of a package.
  DirectorySet directories(keys_.size() / 256);
  std::string_view lastDir;
  // Has to cover every key before files are chosen, since a directory can be listed before its
  // content or by another package. Only direct parents are added: "/usr/bin/ls" marks "/usr/bin",
  // and the key "/usr/bin", if listed, marks "/usr".
  ForEachKey(all, 0, all.size(), [&](std::string_view key, std::size_t) {
    const std::string_view dir = DirectoryOf(key);
    if (dir != lastDir) directories.Insert(dir);
    lastDir = dir;
  });
  // Keys hold canonical parents, so a link such as "/bin" to "/usr/bin" is no key's parent and
  // only its alias marks it.
  for (const auto& [listed, canonical] : dirs_.Aliases()) directories.Insert(listed);

  std::vector<image::FileEntry> files;
  files.reserve(keys_.size() / 48);
  for (const Unit& unit : units_) {
    ForEachKey(all, unit.keysBegin, unit.keysEnd, [&](std::string_view key, std::size_t at) {
      if (directories.Contains(key)) return;
      files.push_back(
          {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(key.size()), unit.package});
    });
  }

  std::vector<PackageText> packages;
  packages.reserve(packages_.size());
  for (const auto& [summary, maker] : packages_) packages.push_back({summary, maker});
  std::vector<image::Alias> aliases;
  for (const auto& [listed, canonical] : dirs_.Aliases()) aliases.push_back({listed, canonical});
  std::vector<image::Unit> units;
  units.reserve(units_.size());
  for (const Unit& u : units_) {
    units.push_back(
        {sourceNames_[u.source], u.name, u.stamp, u.package, u.keysBegin, u.keysEnd, u.aliases});
  }
  // This gives keys_ away, so the views taken from it above end here and Finish can run only once
  // for a builder.
  return image::Make(source, packages, std::move(keys_), files, aliases, units);
}

}  // namespace linuxos::dpkg
