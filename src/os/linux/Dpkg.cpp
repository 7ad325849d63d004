#include "os/linux/Dpkg.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "os/linux/ProcFiles.h"

namespace linuxos::dpkg {
namespace {

std::string_view Trim(std::string_view s) {
  const std::size_t start = s.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  const std::size_t end = s.find_last_not_of(" \t\r");
  return s.substr(start, end - start + 1);
}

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

std::optional<PackageIndex> PackageIndex::Build(const std::string& root) {
  const std::optional<std::string> status = ReadWholeFile(root + "/status");
  if (!status) return std::nullopt;
  PackageIndex index;

  struct Installed {
    std::string_view architecture;
    std::uint32_t package;
  };
  std::unordered_map<std::string_view, std::vector<Installed>> installed;
  for (const StatusStanza& s : ParseStatus(*status)) {
    if (s.package.empty() || !IsInstalled(s.status)) continue;
    installed[s.package].push_back(
        {s.architecture, static_cast<std::uint32_t>(index.packages_.size())});
    index.packages_.push_back(
        {std::string(s.description), std::string(MaintainerName(s.maintainer))});
  }

  // Keys are gathered first and viewed only once the buffer stops growing.
  struct Pending {
    std::size_t offset;
    std::size_t length;
    std::uint32_t package;
  };
  std::vector<Pending> pending;
  std::string keys;
  DirCanonicaliser dirs;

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
    const std::optional<std::string> list = ReadWholeFile(infoDir + "/" + item->d_name);
    if (!list) continue;
    for (const std::string_view path : ParseList(*list)) {
      const std::size_t slash = path.rfind('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view base = path.substr(slash + 1);
      if (base.empty() || base == "." || base == "..") continue;
      const std::string rawDir(slash == 0 ? std::string_view("/") : path.substr(0, slash));
      const std::string key = Join(dirs.Of(rawDir), base);
      pending.push_back({keys.size(), key.size(), match->package});
      keys += key;
    }
  }

  index.keys_.assign(keys.begin(), keys.end());
  index.byPath_.reserve(pending.size());
  const std::string_view all(index.keys_.data(), index.keys_.size());
  for (const Pending& p : pending) index.byPath_.emplace(all.substr(p.offset, p.length), p.package);
  // A listed path that is some file's directory is not a file of the package.
  for (const auto& [listed, canonical] : dirs.All()) {
    index.byPath_.erase(listed);
    index.byPath_.erase(canonical);
  }
  return index;
}

const PackageText* PackageIndex::Find(const std::string& path) const {
  auto it = byPath_.find(path);
  if (it == byPath_.end()) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return nullptr;
    const std::optional<std::string> dir = RealPath(slash == 0 ? "/" : path.substr(0, slash));
    if (!dir) return nullptr;
    it = byPath_.find(Join(*dir, path.substr(slash + 1)));
    if (it == byPath_.end()) return nullptr;
  }
  return &packages_[it->second];
}

}  // namespace linuxos::dpkg
