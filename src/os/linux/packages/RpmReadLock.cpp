#include "os/linux/packages/RpmReadLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace linuxos::packages {
namespace {

// sqlite's lock bytes (os_unix.c): one past 1 GiB, away from any data.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

constexpr std::chrono::milliseconds kRetryEvery{2};

bool ReadLockRange(int fd, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool TrySqlite(int fd) {
  return ReadLockRange(fd, kPendingByte, 1) && ReadLockRange(fd, kSharedFirst, kSharedSize);
}

bool TryNdb(int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; }

UniqueFd OpenDatabaseFile(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
}

}  // namespace

RpmReadLock::RpmReadLock(const std::string& dir, std::chrono::milliseconds wait) {
  bool (*attempt)(int) = nullptr;
  if (UniqueFd fd = OpenDatabaseFile(dir + "/rpmdb.sqlite"); fd.Valid()) {
    fd_ = std::move(fd);
    attempt = &TrySqlite;
  } else if (UniqueFd ndb = OpenDatabaseFile(dir + "/Packages.db"); ndb.Valid()) {
    fd_ = std::move(ndb);
    attempt = &TryNdb;
  } else {
    held_ = true;  // Berkeley DB, or nothing librpm could open either
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (attempt(fd_.Get())) {
      held_ = true;
      return;
    }
    if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK) {
      // A file system without these locks cannot have a writer holding
      // them either; librpm reads as it would without us.
      held_ = errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kRetryEvery);
  }
}

}  // namespace linuxos::packages
