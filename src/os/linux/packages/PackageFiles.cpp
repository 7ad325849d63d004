#include "os/linux/packages/PackageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "os/linux/LinuxOs.h"
#include "os/linux/UniqueFd.h"

namespace linuxos::packages {

std::optional<std::string> ReadDatabaseFile(int dirFd, const char* name, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO put where a file belongs must not wait for a
  // writer; it is then refused as not regular.
  const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.Valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) return std::nullopt;
  std::string content(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t used = 0;
  // The file may grow or shrink while we read (pacman writing it): read
  // what its size said, and stop early at its end.
  while (used < content.size()) {
    const ssize_t n = ::read(fd.Get(), content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content.resize(used);
  return content;
}

std::string FileStamp(const struct stat& st) {
  std::string stamp = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                      std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec);
  // Coarser than any file system's tick (FAT's is two seconds).
  constexpr time_t kSettleSeconds = 3;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (st.st_ctim.tv_sec + kSettleSeconds > now.tv_sec + StampClockAhead()) stamp += '~';
  return stamp;
}

bool ShortOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

std::string StatStamp(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "-";
  return FileStamp(st);
}

}  // namespace linuxos::packages
