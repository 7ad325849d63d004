// Prints what the installed-app sources cost a refresh: 50 listening rows
// of a Flatpak app (each its own sandboxed process), then 50 of a snap,
// against 50 rows of a packaged program (busybox, listed by dpkg). Each
// line gives the first refresh (metadata not yet read) and the median of
// the following ones. Run as root (the sandboxes need mount namespaces).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AppsTestSupport.h"
#include "core/Refresh.h"
#include "os/linux/RobustnessSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/apps/Settings.h"
#include "tools/PlainList.h"

namespace {

using namespace linuxos::apps;

constexpr int kRows = 50;
// Refreshes after the first one, so Measure runs 21 in total and takes its median from 20.
constexpr int kRounds = 20;

// The monotonic clock does not jump when the system time is set, so differences between two calls
// are usable as durations.
double NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times are in milliseconds. The row and described counts come from the first refresh only.
struct Figures {
  double first = 0;
  double median = 0;
  std::size_t rows = 0;
  int described = 0;
};

// Times repeated refreshes of the current sockets. With an expected text, a row counts as
// described only if its last column equals it; with an empty one, whatever text is there counts.
Figures Measure(const std::u16string& expected) {
  Figures f;
  std::vector<double> times;
  for (int i = 0; i <= kRounds; ++i) {
    // A new list for each round, built before the clock starts, so its construction is not timed
    // and no round begins with rows from the last.
    PlainList list;
    const double start = NowMs();
    RefreshConnectionList(list);
    const double took = NowMs() - start;
    if (i == 0) {
      f.first = took;
      f.rows = list.Rows().size();
      for (const auto& row : list.Rows()) {
        f.described += (expected.empty() ? !row.back().empty() : row.back() == expected) ? 1 : 0;
      }
    } else {
      times.push_back(took);
    }
  }
  std::sort(times.begin(), times.end());
  // With 20 samples this is index 10, the higher of the two middle values.
  f.median = times[times.size() / 2];
  return f;
}

void Print(const char* what, const Figures& f) {
  std::printf("%-34s %6zu rows %4d described  first %7.2f ms  median %7.2f ms\n", what, f.rows,
              f.described, f.first, f.median);
}

// Binding to port 0 lets the kernel choose; getsockname then reports the choice. The socket is
// closed again because httpd has to bind the port itself.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// busybox's httpd, from the dpkg-listed /bin/busybox, on a free port.
pid_t StartPackaged() {
  const std::string listen = "127.0.0.1:" + std::to_string(FreePort());
  const pid_t pid = ::fork();
  // The child reaches _exit only if exec failed, and leaves without running the parent's exit
  // handlers or flushing its copied output buffers.
  if (pid == 0) {
    ::execl("/bin/busybox", "busybox", "httpd", "-f", "-p", listen.c_str(), "-h", "/",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

}  // namespace

int main() {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "apps_bench: run as root\n");
    return 1;
  }
  testing::TempTree tree;
  const std::string t = tree.Path();
  const std::string commit(64, 'b');
  const std::string deploy = t + "/flatpak/app/org.example.Echo/x86_64/stable/" + commit;
  testing::PlaceSleeper(deploy + "/files/bin/echo-server");
  testing::WriteFile(deploy + "/export/share/metainfo/org.example.Echo.metainfo.xml",
                     "<component><id>org.example.Echo</id><name>Echo</name><summary>Answers"
                     "</summary><developer_name>Example</developer_name></component>");
  testing::PlaceSleeper(t + "/snap/echo/7/bin/echo-server");
  testing::WriteFile(t + "/snap/echo/7/meta/snap.yaml",
                     "name: echo\ntitle: Echo\nsummary: Answers\n");
  ::linuxos::testing::ScopedSettings settings;
  // Points the app sources at the temporary tree. The object lives until main returns, so the
  // settings cover the three measurements below.
  settings.Apps(
      Settings{{t + "/flatpak"}, t + "/snap", t + "/assertions", {t + "/data"}, t + "/home"});

  std::printf("apps_bench: %d rows of each kind, %d refreshes after the first\n", kRows, kRounds);
  {
    std::vector<pid_t> pids;
    // Each server gets its own port, giving one listening row per process. The pause after the
    // loop lets them bind before the first refresh is timed.
    for (int i = 0; i < kRows; ++i) pids.push_back(StartPackaged());
    ::usleep(500'000);
    Print("packaged program (busybox httpd)", Measure(u""));  // any text counts
    // All are signalled before any is waited for, so they end side by side, and reaping them
    // leaves no zombies for the next measurement.
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
  }
  {
    std::vector<std::unique_ptr<testing::IsolatedSleeper>> apps;
    for (int i = 0; i < kRows; ++i) {
      const std::string scratch = t + "/root" + std::to_string(i);
      testing::MakeDirs(scratch);
      const std::string files = deploy + "/files";
      // The lambda copies files and scratch, which are locals of this loop pass, so it does not
      // depend on their lifetime.
      apps.push_back(std::make_unique<testing::IsolatedSleeper>(
          [=] { return testing::SandboxSetup(files, scratch); }, "/app/bin/echo-server"));
    }
    // Name, summary and developer as written in the metainfo above. Only an exact match counts, so
    // a row that fell back to other text lowers the described figure.
    Print("Flatpak app (sandboxed, proven)", Measure(u"Echo \u2014 Answers / Example"));
  }
  {
    std::vector<std::unique_ptr<linuxos::testing::Sleeper>> snaps;
    for (int i = 0; i < kRows; ++i) {
      snaps.push_back(
          std::make_unique<linuxos::testing::Sleeper>(t + "/snap/echo/7/bin/echo-server"));
    }
    // No developer part is expected, because nothing is written to the assertions directory.
    Print("snap (/snap/<name>/<rev>)", Measure(u"Echo \u2014 Answers"));
  }
  return 0;
}
