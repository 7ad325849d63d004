#include "os/linux/ProcessImage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "os/OsApi.h"
#include "text/Utf.h"

namespace linuxos {
namespace {

struct FileId {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long long inode = 0;
  bool operator==(const FileId&) const = default;
};

// AT_STATX_DONT_SYNC: a FUSE or network file system answers from the
// attributes it holds instead of asking its server, which may never answer.
std::optional<FileId> IdOf(int dirFd, const char* path, int flags) {
  struct statx st {};
  if (::statx(dirFd, path, flags | AT_STATX_DONT_SYNC, STATX_INO, &st) != 0) return std::nullopt;
  return FileId{st.stx_dev_major, st.stx_dev_minor, st.stx_ino};
}

// A path the package database lists, or a file of an installed app (whose
// lookup never leaves mounts that answer at once): only such a path may
// describe the file, and only such a path is looked up in our file system,
// never one that only a process gave us.
bool Listed(const std::string& path) {
  const std::u16string wide = text::Utf8ToUtf16(path);
  return os::GetFileVersionInfoSizeW(wide.c_str(), nullptr) != 0;
}

}  // namespace

bool SharesMountNamespace(int pidDir) {
  // Namespace links are resolved by the proc file system itself: no
  // directory of any other file system is looked up, so nothing can wait.
  const std::optional<FileId> ours = IdOf(AT_FDCWD, "/proc/self/ns/mnt", 0);
  const std::optional<FileId> theirs = IdOf(pidDir, "ns/mnt", 0);
  return !ours || !theirs || *ours == *theirs;
}

bool ImageIsLocal(int pidDir, const std::string& exe) {
  if (SharesMountNamespace(pidDir)) return true;
  // The exe link leads straight to the open file, without a lookup of the
  // directories of its path, so a hung mount above it is never asked.
  const std::optional<FileId> running = IdOf(pidDir, "exe", 0);
  if (!running || !Listed(exe)) return false;
  const std::optional<FileId> here = IdOf(AT_FDCWD, exe.c_str(), AT_NO_AUTOMOUNT);
  return here && *here == *running;
}

}  // namespace linuxos
