// A share of the rpm database held while librpm reads it, so that no writer
// can make that read wait, taken within a short bounded wait or not at all.
//
// librpm waits on a busy database without end: its sqlite backend retries a
// statement that meets SQLITE_BUSY in a loop, and its ndb backend blocks in
// flock. A package manager in a long transaction, or any tool holding an
// exclusive lock, would freeze the refresh. So before librpm opens the
// database, this takes the readers' share in the writers' own protocol:
//   sqlite  read locks (open file description locks, which the process's own
//           POSIX locks, sqlite's, neither replace nor release) on the
//           "pending" byte and the shared range. A rollback-journal writer
//           then cannot reach PENDING or EXCLUSIVE while librpm reads, and
//           one that holds them now makes this fail instead of wait. A WAL
//           writer needs neither and goes on.
//   ndb     a shared flock on Packages.db, as rpm's own readers take.
//   bdb     rpm reads Berkeley DB read-only, without locks: nothing to take.
#pragma once

#include <chrono>
#include <string>

#include "os/linux/UniqueFd.h"

namespace linuxos::packages {

class RpmReadLock {
 public:
  // How long a busy database is waited for before the read is given up.
  static constexpr std::chrono::milliseconds kWait{40};

  // Takes the share of the database in `dir`, trying for up to `wait`.
  RpmReadLock(const std::string& dir, std::chrono::milliseconds wait = kWait);

  // False when a writer holds the database: the read must not start.
  [[nodiscard]] bool Held() const { return held_; }

 private:
  UniqueFd fd_;
  bool held_ = false;
};

}  // namespace linuxos::packages
