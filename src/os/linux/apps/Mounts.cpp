/*
 * Parses mountinfo text and uses our own mount table to open paths without entering a file system
 * that may make the caller wait. OpenOnLocalMounts is the centre: it picks the mounts a path
 * passes, refuses the path if one of them may wait, then walks from mount to mount and compares
 * mount ids at each. LocalFileId, ReadLocalFile and ListLocalDir all open through it and then work
 * on the descriptor, not on the path again. The table is kept between calls and read again after a
 * change. A failure at any step gives an empty result, with no reason attached.
 */
#include "os/linux/apps/Mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>

namespace linuxos::apps {
namespace {

// Tested before each read, so the text can pass it by less than one chunk.
constexpr std::size_t kMountInfoLimit = 16U << 20U;

std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    // "\040" becomes (0 << 6) | (4 << 3) | 0 = 32, a space. A backslash without three octal digits
    // after it is kept as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::optional<Mount> ParseLine(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  // The number of optional fields before the "-" varies, so the type is found from the dash and
  // not by a fixed index. Six fixed fields come first, hence an index of at least 6.
  const auto dash = std::find(words.begin(), words.end(), std::string_view("-"));
  if (words.size() < 6 || dash == words.end() || dash - words.begin() < 6 ||
      dash + 1 == words.end()) {
    return std::nullopt;
  }
  Mount mount;
  for (char c : words[0]) {
    // Testing the bound before multiplying keeps the id from overflowing: at most 2^40 * 10 + 9 is
    // reached.
    if (c < '0' || c > '9' || mount.id > (1ULL << 40U)) return std::nullopt;
    mount.id = mount.id * 10 + static_cast<unsigned>(c - '0');
  }
  mount.root = Unescape(words[3]);
  mount.point = Unescape(words[4]);
  mount.fsType = std::string(*(dash + 1));
  if (mount.point.empty() || mount.point[0] != '/') return std::nullopt;
  return mount;
}

// The mount table of our namespace, read again only when the kernel says it
// changed (mountinfo polls as changed after any mount or unmount).
class MountTable {
 public:
  // The reference is to the kept vector, whose elements a later call may replace; pointers to them
  // must not outlive the caller's use of this result.
  const std::vector<Mount>& Current() {
    if (!fd_.Valid()) {
      fd_ = UniqueFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
      stale_ = true;
    }
    pollfd p{fd_.Get(), POLLPRI, 0};
    // A timeout of 0 makes this a check that returns at once.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0) stale_ = true;
    if (stale_ && fd_.Valid()) Read();
    return mounts_;
  }

 private:
  void Read() {
    std::string text;
    std::array<char, 65536> chunk{};
    // The same descriptor is kept because its poll state tells of changes, so each reading starts
    // by rewinding it. If that fails, the former table stays and `stale_` remains set, so the next
    // call tries again.
    if (::lseek(fd_.Get(), 0, SEEK_SET) != 0) return;
    while (text.size() < kMountInfoLimit) {
      const ssize_t n = ::read(fd_.Get(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    mounts_ = ParseMountInfo(text);
    stale_ = false;
  }

  UniqueFd fd_;
  bool stale_ = true;
  std::vector<Mount> mounts_;
};

std::optional<unsigned long long> MountIdOf(int fd) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &st) != 0) {
    return std::nullopt;
  }
  // A kernel that does not know the field leaves its bit unset; the zero in it must not be taken
  // for an id.
  if ((st.stx_mask & STATX_MNT_ID) == 0) return std::nullopt;
  return st.stx_mnt_id;
}

// Below `dirFd`, staying on its mount: no mount point is crossed, no
// absolute symlink or ".." leads out, no /proc magic link is followed.
UniqueFd OpenBeneath(int dirFd, const std::string& relative, int flags) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags) | O_CLOEXEC;
  how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
  const long fd = ::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof(how));
  return UniqueFd(static_cast<int>(fd));
}

// A trailing slash and "/" itself pass, since only the last part may be empty; "/a//b" does not. A
// NUL is refused because c_str() would end the path there, and another file than the one checked
// would be opened.
bool Plain(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  std::size_t at = 1;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part(path.data() + at, end - at);
    if ((part.empty() && end != path.size()) || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

// Whether `point` is `path` or one of its directories.
bool Above(const std::string& point, const std::string& path) {
  if (point == "/") return true;
  // The character after the prefix has to be a slash, or "/home" would count as above "/homework".
  return path.compare(0, point.size(), point) == 0 &&
         (path.size() == point.size() || path[point.size()] == '/');
}

}  // namespace

std::vector<Mount> ParseMountInfo(std::string_view text) {
  std::vector<Mount> mounts;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::optional<Mount> mount = ParseLine(text.substr(at, end - at));
    if (mount) mounts.push_back(std::move(*mount));
    at = end + 1;
  }
  return mounts;
}

bool MayWait(std::string_view fsType) {
  // Keep the array size equal to the number of names: a leftover slot would be an empty string and
  // match a mount without a type.
  static constexpr std::array<std::string_view, 16> kWaiting = {
      "fuse", "fuseblk", "nfs",  "nfs4",  "cifs",   "smb3",      "smbfs",    "9p",
      "ceph", "afs",     "coda", "ncpfs", "lustre", "glusterfs", "virtiofs", "davfs"};
  // Covers the subtypes, such as "fuse.sshfs".
  if (fsType.substr(0, 5) == "fuse.") return true;
  return std::find(kWaiting.begin(), kWaiting.end(), fsType) != kWaiting.end();
}

std::optional<UniqueFd> OpenOnLocalMounts(const std::string& path, int flags) {
  if (!Plain(path)) return std::nullopt;
  static MountTable table;
  // The mounts the path passes, each point's topmost (last listed) mount.
  std::map<std::size_t, const Mount*> chain;
  // The key is the length of the mount point, and two points above one path with equal length are
  // the same point, so a later line replaces an earlier one. The map's order then runs from the
  // outermost mount inwards: for "/home/u/x" with mounts at "/" and "/home" the keys are 0 and 5.
  for (const Mount& mount : table.Current()) {
    if (Above(mount.point, path)) chain[mount.point == "/" ? 0 : mount.point.size()] = &mount;
  }
  UniqueFd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // In a chroot whose directory is no mount point, the table lists no mount
  // at "/": our root is then the mount our own files are on.
  Mount root;
  if (chain.empty() || chain.begin()->first != 0) {
    const std::optional<unsigned long long> id = dir.Valid() ? MountIdOf(dir.Get()) : std::nullopt;
    if (!id) return std::nullopt;
    root.id = *id;
    root.point = "/";
    chain[0] = &root;
  }
  // All types are judged before the walk, so a path whose innermost mount may wait is given up
  // before any directory below the root is looked up.
  for (const auto& [length, mount] : chain) {
    if (MayWait(mount->fsType)) return std::nullopt;
  }
  std::string at = "/";
  for (const auto& [length, mount] : chain) {
    if (length != 0) {
      // Up to the mount point's directory inside the mount above, then one
      // step onto the mount that the table says is there.
      const std::string relative = mount->point.substr(at == "/" ? 1 : at.size() + 1);
      // With `at` "/home" and the point "/home/u/data", `relative` is "u/data": "u" is opened
      // beneath the current mount, and "data" is the step across.
      const std::size_t slash = relative.rfind('/');
      if (slash != std::string::npos) {
        dir = OpenBeneath(dir.Get(), relative.substr(0, slash), O_PATH | O_DIRECTORY);
        if (!dir.Valid()) return std::nullopt;
      }
      const std::string last = slash == std::string::npos ? relative : relative.substr(slash + 1);
      // This step has to be a plain openat, because RESOLVE_NO_XDEV in OpenBeneath would refuse to
      // cross onto the mount. O_NOFOLLOW keeps a symlink from standing in for the mount point, and
      // O_DIRECTORY means a mount on a single file gives nothing.
      dir = UniqueFd(
          ::openat(dir.Get(), last.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      at = mount->point;
    }
    // The table may have changed since it was read, or another mount may cover this one; the id
    // then differs and the path is refused. An id that can't be had compares unequal too.
    if (!dir.Valid() || MountIdOf(dir.Get()) != mount->id) return std::nullopt;
  }
  // When the path is the mount point itself, at.size() + 1 lies past its end and substr would
  // throw, hence the min; the empty rest is then opened as ".".
  const std::string rest = path.substr(std::min(path.size(), at == "/" ? 1 : at.size() + 1));
  // openat2 refuses O_PATH with any flag that would matter for reading.
  const int extra = (flags & O_PATH) != 0 ? 0 : O_NONBLOCK | O_NOCTTY;
  UniqueFd file = OpenBeneath(dir.Get(), rest.empty() ? "." : rest, flags | extra);
  if (!file.Valid()) return std::nullopt;
  return file;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string path;
  for (std::string_view part : parts) {
    // No slash follows an empty start, so {"", "a"} gives "a", while an empty last part leaves a
    // trailing slash.
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

std::optional<FileId> IdAt(int dirFd, const char* name) {
  struct statx st {};
  // A symlink given as `name` is followed, since AT_SYMLINK_NOFOLLOW is not set.
  const int flags = (name[0] == '\0' ? AT_EMPTY_PATH : 0) | AT_STATX_DONT_SYNC;
  if (::statx(dirFd, name, flags, STATX_INO, &st) != 0) return std::nullopt;
  return FileId{st.stx_dev_major, st.stx_dev_minor, st.stx_ino};
}

std::optional<FileId> LocalFileId(const std::string& path) {
  // O_PATH is enough for the id and needs no read permission on the file.
  const std::optional<UniqueFd> fd = OpenOnLocalMounts(path, O_PATH);
  if (!fd) return std::nullopt;
  return IdAt(fd->Get(), "");
}

std::optional<FileContent> ReadLocalFile(const std::string& path, std::size_t limit) {
  const std::optional<UniqueFd> fd = OpenOnLocalMounts(path, O_RDONLY);
  if (!fd) return std::nullopt;
  struct stat st {};
  // Asked of the open descriptor, so the checks and the reads concern the same file even if the
  // path is replaced meanwhile.
  if (::fstat(fd->Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) return std::nullopt;
  FileContent content;
  content.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t used = 0;
  while (used < content.bytes.size()) {
    const ssize_t n = ::read(fd->Get(), content.bytes.data() + used, content.bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // A file that shrank ends early and is trimmed to what was read; one that grew is cut at the
    // size first seen.
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content.bytes.resize(used);
  content.stamp = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                  std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_nsec);
  return content;
}

std::vector<std::string> ListLocalDir(const std::string& path, std::size_t limit) {
  std::vector<std::string> names;
  std::optional<UniqueFd> fd = OpenOnLocalMounts(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd->Get()), &::closedir);
  if (!dir) return names;
  // fdopendir owns the descriptor only once it has succeeded, so it is given up after the check;
  // otherwise it would be closed twice, or leak on failure.
  fd->Release();
  while (names.size() < limit) {
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Sorting comes after the limit: in a larger directory, the kernel's order decides which names
  // are kept.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace linuxos::apps
