// What the benchmark's process holders (vantro-loadgen, vantro-idle) share:
// children that die with their parent, stop signals read from a descriptor
// so the parent waits in one poll, and a clock for their deadline.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "loadgen/Fd.h"

namespace loadgen {

// Milliseconds of the monotonic clock.
std::int64_t NowMs();

// Blocks SIGTERM, SIGINT, SIGHUP and SIGCHLD, which then arrive through the
// returned descriptor (invalid when it cannot be made); `original` receives
// the mask a child goes back to.
Fd BlockSignals(sigset_t& original);

// One signal read from such a descriptor, or nothing.
std::optional<int> ReadSignal(int signalFd);

// The first steps of a forked child: it dies with its parent (ending at
// once if the parent died before that took hold) and gets its original
// signal mask back.
void BecomeChild(pid_t parent, const sigset_t& original);

// Every child started, killed and reaped when this ends.
class Children {
 public:
  Children() = default;
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;
  ~Children() { KillAll(); }

  void Add(pid_t pid) { pids_.push_back(pid); }
  [[nodiscard]] std::size_t Count() const { return pids_.size(); }

  // Kills and reaps every child still alive.
  void KillAll();

 private:
  std::vector<pid_t> pids_;
};

}  // namespace loadgen
