#include "os/linux/packages/DpkgSource.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>
#include <vector>

#include "os/linux/ProcFiles.h"
#include "os/linux/UniqueFd.h"
#include "os/linux/packages/DpkgParse.h"
#include "os/linux/packages/PackageFiles.h"
#include "os/linux/packages/PackageImage.h"

namespace linuxos::packages {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Device, inode, size and modification time: dpkg replaces a file by
// renaming a new one into place, which changes the inode.
std::string StampOf(const struct stat& st) { return FileStamp(st); }

std::string StampOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  return StampOf(st);
}

// A .list read through the info directory's descriptor; nothing when it is
// not a regular file (never waits on a FIFO) or cannot be read. `stamp` is
// the state of what was read.
std::optional<std::string> ReadList(int infoFd, const char* name, std::string& stamp) {
  const UniqueFd fd(::openat(infoFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  stamp = StampOf(st);
  std::string text;
  text.resize(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == text.size()) text.resize(text.size() * 2);
    const ssize_t n = ::read(fd.Get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

// A desktop's "diversions" is a few KiB; past this, what comes before it
// is used.
constexpr std::size_t kMaxDiversionsBytes = std::size_t{4} << 20;

// "diversions" as dpkg writes it, or nothing when it is missing, not a
// regular file, or not ours to read: lasting states, in which no path is
// diverted. Any other failure (no descriptor or memory left) may pass by
// the next refresh, and fails the read so that it is not kept as read.
std::optional<std::string> ReadDiversions(const std::string& path, bool& failed) {
  failed = false;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    failed =
        errno != ENOENT && errno != ENOTDIR && errno != ELOOP && errno != EACCES && errno != EPERM;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    failed = true;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  std::string text(std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)),
                                         kMaxDiversionsBytes),
                   '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    const ssize_t n = ::read(fd.Get(), text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
  return text;
}

// What a list's paths are read as depends on the diversions as well as on
// the list: the same text stands for other paths under other diversions.
std::string DiversionsStamp(const std::string& text) {
  if (text.empty()) return {};
  return " diverted " + std::to_string(image::HashOf(text));
}

struct List {
  std::string name;
  std::uint32_t package;
  std::string stamp;  // empty when it could not be looked at
};

}  // namespace

std::string DpkgSource::Root() const {
  if (!root_.empty()) return root_;
  const std::vector<std::string> dirs = DatabaseDirs(Name());
  return dirs.empty() ? std::string() : dirs.front();
}

bool DpkgSource::Present() const {
  struct stat st {};
  return ::stat((Root() + "/status").c_str(), &st) == 0;
}

std::string DpkgSource::Stamp() const {
  const std::string& root = Root();
  struct stat st {};
  if (::stat((root + "/status").c_str(), &st) != 0) return {};
  // The place is part of the state: another database is another index.
  return root + '\n' + StampOf(st) + '\n' + StampOfPath(root + "/info") + '\n' +
         StampOfPath(root + "/diversions");
}

bool DpkgSource::Read(PackageSink& sink) const {
  const std::string& root = Root();
  // Read before anything is added, so that a failed read adds nothing.
  bool failed = false;
  std::optional<std::string> diverted = ReadDiversions(root + "/diversions", failed);
  if (failed) return false;
  const std::string divertedStamp = DiversionsStamp(diverted ? *diverted : std::string());
  const dpkg::Diversions diversions(diverted ? std::move(*diverted) : std::string());
  const std::optional<std::string> status = ReadWholeFile(root + "/status");
  if (!status) return false;

  struct Installed {
    std::string_view architecture;
    std::uint32_t package;
  };
  std::unordered_map<std::string_view, std::vector<Installed>> installed;
  for (const dpkg::StatusStanza& s : dpkg::ParseStatus(*status)) {
    if (s.package.empty() || !dpkg::IsInstalled(s.status)) continue;
    const std::uint32_t package =
        sink.AddPackage(s.description, dpkg::MaintainerName(s.maintainer));
    installed[s.package].push_back({s.architecture, package});
  }

  // The names first, with the directory closed again before any list is
  // opened: one descriptor at a time, as few as a refresh may have left.
  const std::string infoDir = root + "/info";
  std::vector<List> lists;
  {
    errno = 0;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(infoDir.c_str()));
    // No info/ means packages without files; no descriptor left means a
    // read to make again later, not a database without files.
    if (!dir) return !ShortOfResources(errno);
    while (const dirent* item = ::readdir(dir.get())) {
      const std::optional<dpkg::ListOwner> owner = dpkg::ParseListFileName(item->d_name);
      if (!owner) continue;
      const auto candidates = installed.find(owner->package);
      if (candidates == installed.end()) continue;
      for (const Installed& c : candidates->second) {
        if (owner->architecture.empty() || c.architecture == owner->architecture) {
          lists.push_back({item->d_name, c.package, {}});
          break;
        }
      }
    }
  }
  errno = 0;
  const UniqueFd infoFd(::open(infoDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!infoFd.Valid()) return !ShortOfResources(errno);
  // In name order, so that which package answers for a file two lists name
  // does not depend on the order the directory happens to list them in.
  std::sort(lists.begin(), lists.end(),
            [](const List& a, const List& b) { return a.name < b.name; });

  std::size_t bytes = 0;
  for (List& list : lists) {
    struct stat st {};
    if (::fstatat(infoFd.Get(), list.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    list.stamp = StampOf(st) + divertedStamp;
    bytes += static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  }
  sink.Expect(bytes);

  for (const List& list : lists) {
    if (!list.stamp.empty() && sink.ReuseUnit(list.package, list.name, list.stamp)) continue;
    std::string stamp;
    errno = 0;
    const std::optional<std::string> text = ReadList(infoFd.Get(), list.name.c_str(), stamp);
    if (!text && ShortOfResources(errno)) return false;
    if (!text) continue;
    sink.BeginUnit(list.name, stamp + divertedStamp);
    const std::vector<std::string_view> paths = dpkg::ParseList(*text);
    if (diversions.Empty()) {
      for (const std::string_view path : paths) sink.AddFile(list.package, path);
      continue;
    }
    // As dpkg put the files: another package's diverted file is at the
    // path it was diverted to, and the diverted path is the diverting
    // package's, whether its list names it or not.
    const std::string_view owner = dpkg::ParseListFileName(list.name)->package;
    for (const std::string_view path : paths) {
      sink.AddFile(list.package, diversions.Where(owner, path));
    }
    for (const std::string_view own : diversions.DivertedBy(owner)) {
      if (std::find(paths.begin(), paths.end(), own) == paths.end()) {
        sink.AddFile(list.package, own);
      }
    }
  }
  return true;
}

std::unique_ptr<PackageSource> MakeDpkgSource() { return std::make_unique<DpkgSource>(); }

}  // namespace linuxos::packages
