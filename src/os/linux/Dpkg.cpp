/*
 * Turns a package database directory into an in-memory hash index from a file's canonical path to
 * the package that lists it. The parsers pick the installed packages and split their lists; Build
 * resolves the directory part of each listed path and appends the result to one shared key buffer.
 * Insert then fills an open-addressing table whose slots refer to that buffer by offset, so the
 * table has to be sized before the first Insert. Find probes with the path as given and, on a
 * miss, with its directory resolved through the file system.
 */
#include "os/linux/Dpkg.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "os/linux/ProcFiles.h"

namespace linuxos::dpkg {
namespace {

std::string_view Trim(std::string_view s) {
  const std::size_t start = s.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  const std::size_t end = s.find_last_not_of(" \t\r");
  return s.substr(start, end - start + 1);
}

// Only a is folded, so lower must already be in lower case, as the field names in ParseStatus are.
bool EqualsIgnoringCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

// Calls visit(line) for each line, without "\n" or a trailing "\r"; a last
// line without a newline counts.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    // Steps past the newline too; the min keeps a last line without one from removing more than is
    // left.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::optional<std::string> RealPath(const std::string& path) {
  const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Adds a slash only where dir lacks one: "/" and "bin" give "/bin", "/usr" and "bin" give
// "/usr/bin".
std::string Join(std::string_view dir, std::string_view base) {
  std::string key(dir);
  if (key.empty() || key.back() != '/') key += '/';
  key += base;
  return key;
}

// Directories made canonical while the index is built, each at the cost of
// one readlink: its parent is already canonical (cached), so only its own
// last component can be a link. Links and odd names go through realpath.
class DirCanonicaliser {
 public:
  // Calls Compute, which calls back here for the parent, so a directory reached through its
  // parents also leaves those parents in the cache. Build relies on that when it sorts directories
  // from files.
  const std::string& Of(const std::string& dir) {
    const auto cached = cache_.find(dir);
    if (cached != cache_.end()) return cached->second;
    std::string canonical = Compute(dir);
    return cache_.emplace(dir, std::move(canonical)).first->second;
  }
  // Every directory seen, as listed and as made canonical.
  [[nodiscard]] const std::unordered_map<std::string, std::string>& All() const { return cache_; }

 private:
  // Works from the root down. If "/bin" links to "/usr/bin", then "/bin/x" first gets the parent
  // "/usr/bin" and becomes "/usr/bin/x" after a single readlink of its own. Where realpath fails,
  // the unresolved name is kept, so a missing directory still gets a key.
  std::string Compute(const std::string& dir) {
    const std::size_t slash = dir.rfind('/');
    if (dir == "/" || slash == std::string::npos) return RealPath(dir).value_or(dir);
    const std::string_view name = std::string_view(dir).substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return RealPath(dir).value_or(dir);
    // Element references stay valid while the map grows.
    const std::string& parent = Of(slash == 0 ? std::string("/") : dir.substr(0, slash));
    std::string candidate = Join(parent, name);
    // One byte is enough, because only success or failure of readlink matters here and the target
    // itself comes from realpath.
    char target = 0;
    if (::readlink(candidate.c_str(), &target, 1) >= 0)
      return RealPath(candidate).value_or(candidate);
    return candidate;  // not a link (EINVAL), or not there at all: nothing to resolve
  }

  std::unordered_map<std::string, std::string> cache_;
};

}  // namespace

// The views point into text, which must outlive the stanzas. A repeated field overwrites the
// earlier one, and a stanza counts only once a line with a colon was seen, so runs of blank lines
// add nothing.
std::vector<StatusStanza> ParseStatus(std::string_view text) {
  std::vector<StatusStanza> stanzas;
  StatusStanza current;
  bool any = false;
  ForEachLine(text, [&](std::string_view line) {
    if (Trim(line).empty()) {
      if (any) stanzas.push_back(current);
      current = {};
      any = false;
      return;
    }
    // The blank-line test above guarantees at least one character, so front() is valid.
    if (line.front() == ' ' || line.front() == '\t') return;  // continuation
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    any = true;
    if (EqualsIgnoringCase(name, "package")) {
      current.package = value;
    } else if (EqualsIgnoringCase(name, "architecture")) {
      current.architecture = value;
    } else if (EqualsIgnoringCase(name, "status")) {
      current.status = value;
    } else if (EqualsIgnoringCase(name, "maintainer")) {
      current.maintainer = value;
    } else if (EqualsIgnoringCase(name, "description")) {
      current.description = value;
    }
  });
  if (any) stanzas.push_back(current);
  return stanzas;
}

// Needs exactly three words, the last two being "ok" and "installed". The first is free, so "hold
// ok installed" passes, while "deinstall ok config-files" and a line with a fourth word do not.
bool IsInstalled(std::string_view status) {
  std::string_view words[3];
  std::size_t count = 0;
  while (count < 3) {
    status = Trim(status);
    if (status.empty()) break;
    const std::size_t end = std::min(status.find_first_of(" \t"), status.size());
    words[count++] = status.substr(0, end);
    status.remove_prefix(end);
  }
  return count == 3 && Trim(status).empty() && words[1] == "ok" && words[2] == "installed";
}

// Without a '<' the whole trimmed text is the name.
std::string_view MaintainerName(std::string_view maintainer) {
  return Trim(maintainer.substr(0, std::min(maintainer.find('<'), maintainer.size())));
}

std::vector<std::string_view> ParseList(std::string_view text) {
  std::vector<std::string_view> paths;
  ForEachLine(text, [&](std::string_view line) {
    if (!line.empty()) paths.push_back(line);
  });
  return paths;
}

std::optional<ListOwner> ParseListFileName(std::string_view fileName) {
  constexpr std::string_view kSuffix = ".list";
  // The size test uses <= so that a bare ".list" is refused, and it keeps the subtraction that
  // follows from wrapping.
  if (fileName.size() <= kSuffix.size() ||
      fileName.substr(fileName.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  const std::string_view stem = fileName.substr(0, fileName.size() - kSuffix.size());
  const std::size_t colon = stem.find(':');
  ListOwner owner;
  owner.package = stem.substr(0, std::min(colon, stem.size()));
  if (colon != std::string_view::npos) owner.architecture = stem.substr(colon + 1);
  if (owner.package.empty()) return std::nullopt;
  return owner;
}

namespace {

std::uint64_t HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Gives a power of two, which the masks in Lookup and Insert need, and at least twice the keys:
// 100 keys get 256 slots. With half the slots free, a probe for an absent key always meets an
// empty slot and ends.
std::size_t SlotCountFor(std::size_t keys) {
  std::size_t slots = 16;
  while (slots < keys * 2) slots *= 2;
  return slots;
}

}  // namespace

// Probes linearly from the hash's slot, wrapping at the end of the table, until it meets the key
// or an empty slot. The stored hash is compared first, so the key text is read only for likely
// matches.
const PackageIndex::Slot* PackageIndex::Lookup(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  const std::uint64_t hash = HashOf(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.package == kEmpty) return nullptr;
    if (slot.hash == hash && std::string_view(keys_).substr(slot.offset, slot.length) == key) {
      return &slot;
    }
  }
}

// The key must already be in keys_ and slots_ must have room, because the table does not grow
// here.
void PackageIndex::Insert(std::uint32_t offset, std::uint32_t length, std::uint32_t package) {
  const std::string_view key = std::string_view(keys_).substr(offset, length);
  const std::uint64_t hash = HashOf(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.package == kEmpty) {
      slot = Slot{hash, offset, length, package};
      ++count_;
      return;
    }
    // A file two packages list (a diversion, say) stays with the first.
    if (slot.hash == hash && std::string_view(keys_).substr(slot.offset, slot.length) == key) {
      return;
    }
  }
}

// Without a readable status file there is no index. A missing info directory, or a list that
// cannot be read, only leaves its files out.
std::optional<PackageIndex> PackageIndex::Build(const std::string& root) {
  const std::optional<std::string> status = ReadWholeFile(root + "/status");
  if (!status) return std::nullopt;
  PackageIndex index;

  struct Installed {
    std::string_view architecture;
    std::uint32_t package;
  };
  // The names are views into status, which therefore has to live until the lists are matched. One
  // name can have several entries, one for each installed architecture.
  std::unordered_map<std::string_view, std::vector<Installed>> installed;
  for (const StatusStanza& s : ParseStatus(*status)) {
    if (s.package.empty() || !IsInstalled(s.status)) continue;
    installed[s.package].push_back(
        {s.architecture, static_cast<std::uint32_t>(index.packages_.size())});
    index.packages_.push_back(
        {std::string(s.description), std::string(MaintainerName(s.maintainer))});
  }

  struct Pending {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t package;
  };
  std::vector<Pending> pending;
  DirCanonicaliser dirs;
  // A .list names its files directory by directory: remember the last one.
  std::string lastDir;
  const std::string* lastCanonical = nullptr;

  // The lists are read first, so the key buffer is sized once instead of
  // being copied as it grows.
  struct List {
    std::string text;
    std::uint32_t package;
  };
  std::vector<List> lists;
  std::size_t listBytes = 0;
  const std::string infoDir = root + "/info";
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(infoDir.c_str()));
  while (dir) {
    const dirent* item = ::readdir(dir.get());
    if (item == nullptr) break;
    const std::optional<ListOwner> owner = ParseListFileName(item->d_name);
    if (!owner) continue;
    const auto candidates = installed.find(owner->package);
    if (candidates == installed.end()) continue;
    const Installed* match = nullptr;
    for (const Installed& c : candidates->second) {
      // A file name without an architecture takes the first installed entry; one with it needs an
      // equal entry, so "libc6:i386.list" never goes to the amd64 package.
      if (owner->architecture.empty() || c.architecture == owner->architecture) {
        match = &c;
        break;
      }
    }
    if (match == nullptr) continue;
    std::optional<std::string> list = ReadWholeFile(infoDir + "/" + item->d_name);
    if (!list) continue;
    listBytes += list->size();
    lists.push_back({std::move(*list), match->package});
  }
  // Canonical directories are at most a little longer than listed ones
  // (/bin becomes /usr/bin); the buffer grows if a database says otherwise.
  index.keys_.reserve(listBytes + listBytes / 8 + 64);
  pending.reserve(listBytes / 32);  // paths average well above 32 bytes

  for (const List& list : lists) {
    for (const std::string_view path : ParseList(list.text)) {
      const std::size_t slash = path.rfind('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view base = path.substr(slash + 1);
      if (base.empty() || base == "." || base == "..") continue;
      const std::string_view rawDir = slash == 0 ? std::string_view("/") : path.substr(0, slash);
      // The pointer refers to an element of the cache in dirs, which stays put while the map
      // grows, so it can be kept across paths and lists.
      if (lastCanonical == nullptr || rawDir != lastDir) {
        lastDir = rawDir;
        lastCanonical = &dirs.Of(lastDir);
      }
      // An offset is kept rather than a view, since keys_ may move when it grows.
      const std::size_t offset = index.keys_.size();
      index.keys_ += *lastCanonical;
      // Only the root already ends in a slash.
      if (index.keys_.back() != '/') index.keys_ += '/';
      index.keys_ += base;
      if (index.keys_.size() > 0xFFFFFFFFu) return std::nullopt;  // no real database is 4 GiB
      pending.push_back({static_cast<std::uint32_t>(offset),
                         static_cast<std::uint32_t>(index.keys_.size() - offset), list.package});
    }
  }

  // A listed path that is some file's directory is not a file of the package.
  std::unordered_set<std::string_view> directories;
  // Both spellings are needed. With "/bin" linked to "/usr/bin", the listed path "/bin" keeps its
  // own name as a key, because only its parent was resolved, while "/usr/bin" matches the
  // canonical form.
  for (const auto& [listed, canonical] : dirs.All()) {
    directories.insert(listed);
    directories.insert(canonical);
  }
  // Sized for all pending keys, including those dropped below, so Insert cannot run out of slots.
  index.slots_.assign(SlotCountFor(pending.size()), Slot{});
  const std::string_view all(index.keys_);
  for (const Pending& p : pending) {
    if (directories.count(all.substr(p.offset, p.length)) == 0) {
      index.Insert(p.offset, p.length, p.package);
    }
  }
  return index;
}

// Returns a pointer into packages_, or null when no package lists the file. Only the directory is
// resolved, so a path whose last component is a link is looked up under the link's own name. It
// updates resolved_ without taking a lock, so calls on one index must not overlap.
const PackageText* PackageIndex::Find(const std::string& path) const {
  const Slot* slot = Lookup(path);
  if (slot == nullptr) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return nullptr;
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    auto resolved = resolved_.find(dir);
    if (resolved == resolved_.end()) {
      // Bounded: a machine has few directories that hold running programs.
      if (resolved_.size() >= 4096) resolved_.clear();
      // A directory that cannot be resolved is stored as an empty string, so the failure is
      // remembered as well.
      resolved = resolved_.emplace(dir, RealPath(dir).value_or(std::string())).first;
    }
    // If the directory is already canonical, a second lookup would use the same key and miss
    // again.
    if (resolved->second.empty() || resolved->second == dir) return nullptr;
    slot = Lookup(Join(resolved->second, std::string_view(path).substr(slash + 1)));
    if (slot == nullptr) return nullptr;
  }
  return &packages_[slot->package];
}

}  // namespace linuxos::dpkg
