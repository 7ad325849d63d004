#include "Churn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "os/linux/UniqueFd.h"

namespace soak {
namespace {

std::atomic<bool> gStop{false};

void OnStop(int /*signal*/) { gStop = true; }

using Fd = linuxos::UniqueFd;

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

Fd Listener(std::uint16_t* port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) return fd;
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof(a);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      ::listen(fd.Get(), 1024) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return Fd();
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// One connection: connect, accept, close. A graceful one closes the client
// first so it lingers in TIME_WAIT; the others are aborted (linger 0), which
// keeps the TIME_WAIT population, and so each refresh's row count, bounded.
bool OneConnection(int listener, std::uint16_t port, bool graceful) {
  Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.Get() < 0) return false;
  const sockaddr_in a = Loopback(port);
  if (::connect(client.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) return false;
  Fd server(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (server.Get() < 0) return false;
  if (!graceful) {
    const linger abort{1, 0};
    ::setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  client = Fd();
  return true;
}

// A short-lived process that holds a listener and a UDP socket for a moment.
void SpawnHolder() {
  const pid_t pid = ::fork();
  if (pid != 0) return;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::uint16_t port = 0;
  Fd tcp = Listener(&port);
  Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = Loopback(0);
  ::bind(udp.Get(), reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::usleep(30000);
  ::_exit(0);
}

void ReapHolders(std::uint64_t* reaped) {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) ++*reaped;
}

// Connections per second, and one in kTimeWaitEvery closed gracefully: a
// few thousand a second with a hundred or so left in TIME_WAIT each second.
constexpr double kConnectionsPerSecond = 3000;
constexpr std::uint64_t kTimeWaitEvery = 25;

void RunChurn(int seconds, int reportFd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  ::sigaction(SIGTERM, &sa, nullptr);
  std::uint16_t port = 0;
  Fd listener = Listener(&port);
  ChurnReport report;
  std::uint64_t reaped = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  auto nextHolder = start;
  while (!gStop && std::chrono::steady_clock::now() < end) {
    const auto now = std::chrono::steady_clock::now();
    // Paced by the clock: catch up in bursts, sleep when ahead.
    const auto due = static_cast<std::uint64_t>(std::chrono::duration<double>(now - start).count() *
                                                kConnectionsPerSecond);
    if (report.connections >= due) {
      ::usleep(500);
    }
    for (int burst = 0; burst < 64 && report.connections < due && !gStop; ++burst) {
      const bool graceful = report.connections % kTimeWaitEvery == 0;
      // Loopback reuses TIME_WAIT ports for new connections; when a connect
      // fails anyway, wait a moment and try again.
      if (listener.Get() < 0 || !OneConnection(listener.Get(), port, graceful)) {
        ::usleep(1000);
        break;
      }
      ++report.connections;
      if (graceful) ++report.timeWait;
    }
    if (now >= nextHolder) {
      SpawnHolder();
      ++report.processes;
      nextHolder = now + std::chrono::milliseconds(10);
      ReapHolders(&reaped);
    }
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
  (void)!::write(reportFd, &report, sizeof(report));
  ::_exit(0);
}

}  // namespace

pid_t StartChurn(int seconds, int* reportFd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChurn(seconds, fds[1]);
  }
  ::close(fds[1]);
  *reportFd = fds[0];
  return pid;
}

ChurnReport StopChurn(pid_t child, int reportFd) {
  ChurnReport report;
  ::kill(child, SIGTERM);
  if (::read(reportFd, &report, sizeof(report)) != static_cast<ssize_t>(sizeof(report))) {
    report = ChurnReport{};
  }
  ::close(reportFd);
  ::waitpid(child, nullptr, 0);
  return report;
}

}  // namespace soak
