// vantro-idle N SECONDS: keeps N idle processes on the machine, as a desktop
// keeps hundreds of processes that own no socket but still cost every
// process walk. Says "ready N" on stdout once all exist; ends after SECONDS
// or when stopped, and its children die with it however it ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "loadgen/Fd.h"
#include "loadgen/LoadPlan.h"
#include "loadgen/Processes.h"

namespace {

using loadgen::Children;
using loadgen::Fd;

inline constexpr std::uint64_t kMaxIdle = 5000;

void Fail(const std::string& message) {
  (void)std::fprintf(stderr, "vantro-idle: %s\n", message.c_str());
}

// A child holds /dev/null as its standard descriptors and nothing else (not
// what its starter left open), as a desktop process holds a few files, so a
// descriptor scan has something to read in it. Closing everything else is
// its last step: that closes its end of the parent's pipe too, which is how
// the parent learns it is set up.
[[noreturn]] void RunChild(pid_t parent, const sigset_t& originalMask) {
  loadgen::BecomeChild(parent, originalMask);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
  }
  ::close_range(3, ~0U, 0);
  for (;;) ::pause();
}

// Waits until every child has closed its end of the pipe: then each holds
// only what it announces.
bool AwaitSetUp(Fd& setUpWrite, const Fd& setUpRead) {
  setUpWrite.Reset();
  char byte = 0;
  for (;;) {
    const ssize_t got = ::read(setUpRead.Get(), &byte, 1);
    if (got == 0) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

// Waits for a stop signal or the deadline; a child that ends early is a
// failure, since the machine no longer holds what was announced.
int Hold(int signalFd, std::int64_t deadline) {
  for (;;) {
    const std::int64_t left = deadline - loadgen::NowMs();
    if (left <= 0) return 0;
    pollfd fds[1] = {{signalFd, POLLIN, 0}};
    const int polled = ::poll(fds, 1, static_cast<int>(left < 1'000'000 ? left : 1'000'000));
    if (polled < 0 && errno != EINTR) {
      Fail(std::string("poll: ") + std::strerror(errno));
      return 1;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    const std::optional<int> signal = loadgen::ReadSignal(signalFd);
    if (!signal) continue;
    if (*signal != SIGCHLD) return 0;
    Fail("a child process ended early");
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto count = argc == 3 ? loadgen::ParseCount(argv[1]) : std::nullopt;
  const auto seconds = argc == 3 ? loadgen::ParseCount(argv[2]) : std::nullopt;
  if (!count || !seconds || *count == 0 || *count > kMaxIdle || *seconds == 0 ||
      *seconds > loadgen::kMaxSeconds) {
    (void)std::fprintf(stderr, "usage: vantro-idle N SECONDS (N 1..%llu, SECONDS 1..%u)\n",
                       static_cast<unsigned long long>(kMaxIdle), loadgen::kMaxSeconds);
    return 2;
  }
  const std::int64_t deadline = loadgen::NowMs() + static_cast<std::int64_t>(*seconds) * 1000;

  sigset_t original;
  Fd signals = loadgen::BlockSignals(original);
  if (!signals.Valid()) {
    Fail(std::string("signalfd: ") + std::strerror(errno));
    return 1;
  }

  (void)std::fflush(nullptr);  // nothing buffered may be written twice by the children
  const pid_t parent = ::getpid();
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    Fail(std::string("pipe: ") + std::strerror(errno));
    return 1;
  }
  Fd setUpRead(pipeEnds[0]);
  Fd setUpWrite(pipeEnds[1]);
  Children children;
  while (children.Count() < *count) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      Fail(std::string("fork: ") + std::strerror(errno));
      return 1;
    }
    if (pid == 0) {
      signals.Reset();
      RunChild(parent, original);
    }
    children.Add(pid);
  }
  if (!AwaitSetUp(setUpWrite, setUpRead)) {
    Fail(std::string("read: ") + std::strerror(errno));
    return 1;
  }
  if (std::printf("ready %zu\n", children.Count()) < 0 || std::fflush(stdout) != 0) {
    Fail("cannot say ready on stdout");
    return 1;
  }
  return Hold(signals.Get(), deadline);
}
