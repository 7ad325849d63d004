/*
 * Ties forked children to one parent that waits on descriptors. The signal mask is inherited
 * across fork, so a child forked after BlockSignals has to call BecomeChild to get the original
 * one back.
 */
#include "loadgen/Processes.h"

#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace loadgen {

std::int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

Fd BlockSignals(sigset_t& original) {
  sigset_t handled;
  sigemptyset(&handled);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&handled, sig);
  ::sigprocmask(SIG_BLOCK, &handled, &original);
  return Fd(::signalfd(-1, &handled, SFD_CLOEXEC));
}

std::optional<int> ReadSignal(int signalFd) {
  signalfd_siginfo info{};
  if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
    return std::nullopt;
  }
  return static_cast<int>(info.ssi_signo);
}

void BecomeChild(pid_t parent, const sigset_t& original) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before prctl triggers no death signal, but the child then already has
  // another parent.
  if (::getppid() != parent) ::_exit(1);
  ::sigprocmask(SIG_SETMASK, &original, nullptr);
}

void Children::KillAll() {
  // Signalling all before the first wait lets them die in parallel.
  for (pid_t pid : pids_) ::kill(pid, SIGKILL);
  for (pid_t pid : pids_) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pids_.clear();
}

}  // namespace loadgen
