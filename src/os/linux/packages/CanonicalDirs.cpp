#include "os/linux/packages/CanonicalDirs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

namespace linuxos::packages {
namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

std::optional<std::string> RealPath(const std::string& path) {
  const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string_view ParentOf(std::string_view dir) {
  const std::size_t slash = dir.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return dir.substr(0, slash);
}

}  // namespace

const CanonicalDirs::Dir& CanonicalDirs::Of(std::string_view dir) {
  if (dir.empty() || dir == "/") return root_;
  if (const auto known = cache_.find(dir); known != cache_.end()) return known->second;
  // A .list names a directory before what is in it, so the parent is
  // nearly always known; otherwise walk down from the root.
  const std::string_view parent = ParentOf(dir);
  const auto known = parent == "/" ? cache_.end() : cache_.find(parent);
  Dir made =
      known != cache_.end() ? Walk(known->second, dir.substr(parent.size())) : Walk(root_, dir);
  return cache_.emplace(std::string(dir), std::move(made)).first->second;
}

CanonicalDirs::Dir CanonicalDirs::Walk(const Dir& from, std::string_view rest) {
  Dir dir = from;
  // Once a component is missing nothing below it can be a link: the rest
  // is taken as listed, without a system call per component.
  bool onDisk = true;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view name = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (name.empty() || name == ".") continue;
    std::string& path = dir.canonical;
    if (name == "..") {
      path.resize(std::max<std::size_t>(path.rfind('/'), 1));
      continue;
    }
    if (path.back() != '/') path += '/';
    path += name;
    if (!onDisk) continue;
    char target = 0;
    if (::readlink(path.c_str(), &target, 1) < 0) {
      onDisk = errno == EINVAL;  // EINVAL: there, and not a link
      continue;
    }
    std::optional<std::string> resolved = RealPath(path);
    if (!resolved) {
      onDisk = false;  // a link to nothing
      continue;
    }
    const std::uint32_t id = AliasId(path, *resolved);
    if (std::find(dir.aliases.begin(), dir.aliases.end(), id) == dir.aliases.end()) {
      dir.aliases.push_back(id);
    }
    path = std::move(*resolved);
  }
  return dir;
}

std::uint32_t CanonicalDirs::AliasId(std::string_view listed, std::string_view canonical) {
  if (const auto known = aliasIds_.find(listed); known != aliasIds_.end()) return known->second;
  const auto id = static_cast<std::uint32_t>(aliases_.size());
  aliases_.emplace_back(listed, canonical);
  aliasIds_.emplace(std::string(listed), id);
  return id;
}

}  // namespace linuxos::packages
