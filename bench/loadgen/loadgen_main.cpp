// vantro-loadgen N P SECONDS [BLOCK]: holds N loopback endpoints (about 10%
// TCP listeners, 70% established pairs, 20% UDP) over P processes on
// 127.BLOCK.0.0/16 (BLOCK 77 unless given), says "ready N" on stdout when
// all exist, and ends after SECONDS or when stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "loadgen/Endpoints.h"
#include "loadgen/Fd.h"
#include "loadgen/Limits.h"
#include "loadgen/LoadPlan.h"
#include "loadgen/Processes.h"

namespace {

using loadgen::Children;
using loadgen::Fd;

// What a child tells the parent once its share exists or failed; small
// enough for one atomic pipe write.
struct Report {
  std::uint32_t Process;
  std::uint32_t Ok;
  char Error[120];
};

void Fail(const std::string& message) {
  (void)std::fprintf(stderr, "vantro-loadgen: %s\n", message.c_str());
}

// The child's whole life: build the share, report, then hold the sockets
// until the parent kills it (or dies, which kills it too).
[[noreturn]] void RunChild(const loadgen::ProcessShare& share, std::uint8_t block,
                           std::uint32_t process, int reportFd, pid_t parent,
                           const sigset_t& originalMask) {
  loadgen::BecomeChild(parent, originalMask);

  std::vector<Fd> sockets;
  const loadgen::BuildResult built = loadgen::BuildShare(share, block, process, sockets);
  Report report{};
  report.Process = process;
  report.Ok = built.Ok ? 1 : 0;
  (void)std::snprintf(report.Error, sizeof report.Error, "%s", built.Error.c_str());
  if (::write(reportFd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) ::_exit(1);
  ::close(reportFd);
  for (;;) ::pause();
}

// Waits for every child's report, then for a signal or the deadline.
int Supervise(std::size_t processes, std::uint64_t endpoints, int reportFd, int signalFd,
              std::int64_t deadline) {
  std::size_t reported = 0;
  bool ready = false;
  for (;;) {
    const std::int64_t left = deadline - loadgen::NowMs();
    if (left <= 0) {
      if (!ready) Fail("not ready before the time ran out");
      return ready ? 0 : 1;
    }
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {reportFd, POLLIN, 0}};
    const int polled =
        ::poll(fds, ready ? 1 : 2, static_cast<int>(left < 1'000'000 ? left : 1'000'000));
    if (polled < 0 && errno != EINTR) {
      Fail(std::string("poll: ") + std::strerror(errno));
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      if (const std::optional<int> signal = loadgen::ReadSignal(signalFd)) {
        if (*signal == SIGCHLD) {
          Fail("a child process ended early");
          return 1;
        }
        return 0;  // SIGTERM, SIGINT or SIGHUP: stopped on request
      }
    }
    if (!ready && (fds[1].revents & (POLLIN | POLLHUP))) {
      Report report{};
      if (::read(reportFd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) {
        Fail("a child process ended without a report");
        return 1;
      }
      if (report.Ok == 0) {
        Fail("process " + std::to_string(report.Process) + ": " + report.Error);
        return 1;
      }
      if (++reported == processes) {
        ready = true;
        // Whoever waits for the load learns of it only through this line.
        if (std::printf("ready %llu\n", static_cast<unsigned long long>(endpoints)) < 0 ||
            std::fflush(stdout) != 0) {
          Fail("cannot say ready on stdout");
          return 1;
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    (void)std::fprintf(stderr, "usage: vantro-loadgen ENDPOINTS PROCESSES SECONDS [BLOCK]\n");
    return 2;
  }
  const auto endpoints = loadgen::ParseCount(argv[1]);
  const auto processes = loadgen::ParseCount(argv[2]);
  const auto seconds = loadgen::ParseCount(argv[3]);
  const auto block = argc == 5 ? loadgen::ParseCount(argv[4]) : loadgen::kLoadOctet;
  if (!endpoints || !processes || !seconds || !block || *block == 0 || *block > 254 ||
      *endpoints == 0 || *endpoints > loadgen::kMaxEndpoints || *processes == 0 ||
      *processes > loadgen::kMaxProcesses || *seconds == 0 || *seconds > loadgen::kMaxSeconds) {
    (void)std::fprintf(stderr,
                       "vantro-loadgen: ENDPOINTS 1..%llu, PROCESSES 1..%u, SECONDS 1..%u, "
                       "BLOCK 1..254\n",
                       static_cast<unsigned long long>(loadgen::kMaxEndpoints),
                       loadgen::kMaxProcesses, loadgen::kMaxSeconds);
    return 2;
  }
  const std::int64_t deadline = loadgen::NowMs() + static_cast<std::int64_t>(*seconds) * 1000;

  const std::uint64_t limit = loadgen::RaiseDescriptorLimit();
  if (limit <= loadgen::kReservedDescriptors + 2) {
    Fail("descriptor limit too low");
    return 1;
  }
  const auto plan = loadgen::MakePlan(*endpoints, static_cast<std::uint32_t>(*processes),
                                      limit - loadgen::kReservedDescriptors);
  if (!plan) {
    Fail("cannot spread the load within " + std::to_string(loadgen::kMaxProcesses) +
         " processes of " + std::to_string(limit) + " descriptors");
    return 1;
  }

  // Signals arrive through a descriptor so the parent waits in one poll.
  sigset_t original;
  Fd signals = loadgen::BlockSignals(original);
  int pipeEnds[2];
  if (!signals.Valid() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    Fail(std::string("signalfd/pipe: ") + std::strerror(errno));
    return 1;
  }
  Fd reportRead(pipeEnds[0]);
  Fd reportWrite(pipeEnds[1]);

  (void)std::fflush(nullptr);  // nothing buffered may be written twice by the children
  const pid_t parent = ::getpid();
  Children children;
  const auto& shares = plan->Processes;
  for (std::uint32_t p = 0; p < shares.size(); ++p) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      Fail(std::string("fork: ") + std::strerror(errno));
      return 1;
    }
    if (pid == 0) {
      signals.Reset();
      reportRead.Reset();
      RunChild(shares[p], static_cast<std::uint8_t>(*block), p, reportWrite.Get(), parent,
               original);
    }
    children.Add(pid);
  }
  reportWrite.Reset();
  (void)std::fprintf(stderr,
                     "vantro-loadgen: %llu endpoints over %zu processes (descriptor limit %llu)\n",
                     static_cast<unsigned long long>(plan->Endpoints()), shares.size(),
                     static_cast<unsigned long long>(limit));
  const int status =
      Supervise(shares.size(), plan->Endpoints(), reportRead.Get(), signals.Get(), deadline);
  children.KillAll();
  return status;
}
