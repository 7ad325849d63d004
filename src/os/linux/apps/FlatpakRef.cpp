/*
 * Turns three kinds of text into a candidate app reference: a deploy path, a mountinfo table and a
 * cgroup file. The mountinfo route hands the root of the /app mount to the deploy-path route, so
 * both accept the same two layouts, while the cgroup route yields an app id alone. A reference is
 * returned only when the fields it fills passed their character checks, so each can serve as a
 * single path component.
 */
#include "os/linux/apps/FlatpakRef.h"

#include <vector>

#include "os/linux/apps/Mounts.h"

namespace linuxos::apps {
namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The parts are views into `path` and
// last only as long as its characters do.
std::vector<std::string_view> Parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool Hex(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

bool SafeName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<FlatpakRef> RefOfDeployFiles(std::string_view path) {
  const std::vector<std::string_view> parts = Parts(path);
  const std::size_t n = parts.size();
  // Counted from the end, so the installation may lie at any depth: in
  // "/x/app/org.a.B/x86_64/stable/12ef/files" the part n - 6 is "app" and n - 5 the id.
  if (n >= 6 && parts[n - 1] == "files" && parts[n - 6] == "app") {
    FlatpakRef ref{std::string(parts[n - 5]), std::string(parts[n - 4]), std::string(parts[n - 3]),
                   std::string(parts[n - 2])};
    if (SafeName(ref.appId) && SafeName(ref.arch) && SafeName(ref.branch) && Hex(ref.commit)) {
      return ref;
    }
  }
  if (n >= 3 && parts[n - 1] == "files" && parts[n - 3] == ".removed") {
    const std::string_view both = parts[n - 2];
    // The last dash separates them, as an id may hold dashes and a hex commit cannot:
    // "org.a-b-12ef" gives "org.a-b" and "12ef".
    const std::size_t dash = both.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    FlatpakRef ref{std::string(both.substr(0, dash)), {}, {}, std::string(both.substr(dash + 1))};
    if (SafeName(ref.appId) && Hex(ref.commit)) return ref;
  }
  return std::nullopt;
}

std::optional<FlatpakRef> RefOfMountInfo(std::string_view mountinfo) {
  for (const Mount& mount : ParseMountInfo(mountinfo)) {
    // The first mount at /app decides, even when its root is no deploy path.
    if (mount.point == "/app") return RefOfDeployFiles(mount.root);
  }
  return std::nullopt;
}

std::optional<FlatpakRef> RefOfCgroup(std::string_view cgroup) {
  std::size_t at = 0;
  while (at < cgroup.size()) {
    const std::size_t end = std::min(cgroup.find('\n', at), cgroup.size());
    const std::string_view line = cgroup.substr(at, end - at);
    at = end + 1;
    const std::size_t slash = line.rfind('/');
    if (slash == std::string_view::npos) continue;
    std::string_view leaf = line.substr(slash + 1);
    constexpr std::string_view kPrefix = "app-flatpak-";
    constexpr std::string_view kSuffix = ".scope";
    // The length test comes first: it keeps the subtraction below from wrapping and leaves at
    // least one character between prefix and suffix.
    if (leaf.size() <= kPrefix.size() + kSuffix.size() ||
        leaf.substr(0, kPrefix.size()) != kPrefix ||
        leaf.substr(leaf.size() - kSuffix.size()) != kSuffix) {
      continue;
    }
    leaf = leaf.substr(kPrefix.size(), leaf.size() - kPrefix.size() - kSuffix.size());
    // "app-flatpak-org.a-b-123.scope" is "org.a-b-123" by now; the last dash parts the id
    // "org.a-b" from the number.
    const std::size_t dash = leaf.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == leaf.size()) continue;
    const std::string_view number = leaf.substr(dash + 1);
    if (number.find_first_not_of("0123456789") != std::string_view::npos) continue;
    FlatpakRef ref{std::string(leaf.substr(0, dash)), {}, {}, {}};
    if (SafeName(ref.appId)) return ref;
  }
  return std::nullopt;
}

}  // namespace linuxos::apps
