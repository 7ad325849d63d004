/*
 * Lifts the descriptor limit in up to two steps: root first tries to move both limits to the value
 * read from /proc, then a soft limit still below the hard one is raised to it. The local copy
 * changes only after a successful setrlimit, so the result is the limit really in force, or 0 when
 * getrlimit fails.
 */
#include "loadgen/Limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "loadgen/Fd.h"

namespace loadgen {

namespace {

std::uint64_t ReadNrOpen() {
  Fd file(::open("/proc/sys/fs/nr_open", O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return 0;
  char buffer[32];
  const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
  if (got <= 0) return 0;
  std::uint64_t value = 0;
  // Parsing stops at the first non-digit, such as a trailing newline.
  std::from_chars(buffer, buffer + got, value);
  return value;
}

}  // namespace

std::uint64_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (::geteuid() == 0) {
    const std::uint64_t nrOpen = ReadNrOpen();
    if (nrOpen > limit.rlim_max) {
      const rlimit wanted{nrOpen, nrOpen};
      // Without CAP_SYS_RESOURCE (a container) this fails; the hard limit stays.
      if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0) limit = wanted;
    }
  }
  if (limit.rlim_cur < limit.rlim_max) {
    const rlimit wanted{limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0) limit = wanted;
  }
  return limit.rlim_cur;
}

}  // namespace loadgen
