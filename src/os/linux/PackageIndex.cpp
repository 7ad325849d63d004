#include "os/linux/PackageIndex.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "os/linux/Dpkg.h"
#include "os/linux/ProcFiles.h"

namespace linuxos::dpkg {
namespace {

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
  const std::string& Of(const std::string& dir) {
    const auto cached = cache_.find(dir);
    if (cached != cache_.end()) return cached->second;
    std::string canonical = Compute(dir);
    return cache_.emplace(dir, std::move(canonical)).first->second;
  }
  // Every directory seen, as listed and as made canonical.
  [[nodiscard]] const std::unordered_map<std::string, std::string>& All() const { return cache_; }

 private:
  std::string Compute(const std::string& dir) {
    const std::size_t slash = dir.rfind('/');
    if (dir == "/" || slash == std::string::npos) return RealPath(dir).value_or(dir);
    const std::string_view name = std::string_view(dir).substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return RealPath(dir).value_or(dir);
    // Element references stay valid while the map grows.
    const std::string& parent = Of(slash == 0 ? std::string("/") : dir.substr(0, slash));
    std::string candidate = Join(parent, name);
    char target = 0;
    if (::readlink(candidate.c_str(), &target, 1) >= 0)
      return RealPath(candidate).value_or(candidate);
    return candidate;  // not a link (EINVAL), or not there at all: nothing to resolve
  }

  std::unordered_map<std::string, std::string> cache_;
};

}  // namespace

std::optional<PackageIndex> PackageIndex::Build(const std::string& root, std::string_view source) {
  const std::optional<std::string> status = ReadWholeFile(root + "/status");
  if (!status) return std::nullopt;
  std::vector<PackageText> packages;

  struct Installed {
    std::string_view architecture;
    std::uint32_t package;
  };
  std::unordered_map<std::string_view, std::vector<Installed>> installed;
  for (const StatusStanza& s : ParseStatus(*status)) {
    if (s.package.empty() || !IsInstalled(s.status)) continue;
    installed[s.package].push_back({s.architecture, static_cast<std::uint32_t>(packages.size())});
    packages.push_back({s.description, MaintainerName(s.maintainer)});
  }

  std::string keys;
  std::vector<image::FileEntry> files;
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
  keys.reserve(listBytes + listBytes / 8 + 64);
  files.reserve(listBytes / 32);  // paths average well above 32 bytes

  for (const List& list : lists) {
    for (const std::string_view path : ParseList(list.text)) {
      const std::size_t slash = path.rfind('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view base = path.substr(slash + 1);
      if (base.empty() || base == "." || base == "..") continue;
      const std::string_view rawDir = slash == 0 ? std::string_view("/") : path.substr(0, slash);
      if (lastCanonical == nullptr || rawDir != lastDir) {
        lastDir = rawDir;
        lastCanonical = &dirs.Of(lastDir);
      }
      const std::size_t offset = keys.size();
      keys += *lastCanonical;
      if (keys.back() != '/') keys += '/';
      keys += base;
      if (keys.size() > 0xFFFFFFFFu) return std::nullopt;  // no real database is 4 GiB
      files.push_back({static_cast<std::uint32_t>(offset),
                       static_cast<std::uint32_t>(keys.size() - offset), list.package});
    }
  }

  // A listed path that is some file's directory is not a file of the package.
  std::unordered_set<std::string_view> directories;
  for (const auto& [listed, canonical] : dirs.All()) {
    directories.insert(listed);
    directories.insert(canonical);
  }
  const std::string_view all(keys);
  std::erase_if(files, [&](const image::FileEntry& f) {
    return directories.count(all.substr(f.offset, f.length)) != 0;
  });
  std::shared_ptr<const image::MemoryBytes> bytes =
      image::Make(source, packages, std::move(keys), files);
  if (!bytes) return std::nullopt;
  return FromImage(std::move(bytes));
}

std::optional<PackageIndex> PackageIndex::FromImage(std::shared_ptr<const image::Bytes> bytes) {
  std::optional<image::View> view = image::View::Open(std::move(bytes));
  if (!view) return std::nullopt;
  return PackageIndex(std::move(*view));
}

std::optional<PackageText> PackageIndex::Find(const std::string& path) const {
  if (std::optional<PackageText> found = view_.Find(path)) return found;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string_view dir =
      slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
  auto resolved = resolved_.find(dir);
  if (resolved == resolved_.end()) {
    // Bounded: a machine has few directories that hold running programs.
    if (resolved_.size() >= 4096) resolved_.clear();
    const std::string key(dir);
    resolved = resolved_.emplace(key, RealPath(key).value_or(std::string())).first;
  }
  if (resolved->second.empty() || resolved->second == dir) return std::nullopt;
  joined_ = resolved->second;
  if (joined_.back() != '/') joined_ += '/';
  joined_ += std::string_view(path).substr(slash + 1);
  return view_.Find(joined_);
}

}  // namespace linuxos::dpkg
