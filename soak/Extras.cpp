/*
 * Starts perl processes that each listen on a loopback port, and checks that a refresh lists them
 * with the right owner and path. The constructor tries the hung mount and then the other
 * namespace; both go through StartListener, which forks, runs perl and reads the port back over a
 * pipe. Started listeners are kept in listeners_, which feeds ExtraProblem its expected values and
 * tells the destructor what to kill and reap.
 */
#include "Extras.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/Columns.h"

namespace soak {
namespace {

constexpr const char* kPerl = "/usr/bin/perl";
// Binding to port 0 lets the kernel choose a free port. Output is unbuffered because stdout is a
// pipe here: otherwise the port would sit in perl's buffer during the sleep and StartListener
// would wait for it.
constexpr const char* kListener =
    "use Socket; socket(S, PF_INET, SOCK_STREAM, 0) or die; "
    "bind(S, pack_sockaddr_in(0, inet_aton('127.0.0.1'))) or die; listen(S, 4) or die; "
    "my ($p) = unpack_sockaddr_in(getsockname(S)); $| = 1; print \"$p\\n\"; sleep 100000;";

std::u16string Ascii(const std::string& s) { return {s.begin(), s.end()}; }

// Starts `program` running the perl listener, in a mount namespace of its
// own when `ownNamespace`; its pid and port, or pid -1.
std::pair<pid_t, std::uint16_t> StartListener(const std::string& program, bool ownNamespace) {
  int out[2];
  // Both ends close on exec, and only the copy that dup2 puts on stdout survives it. A child that
  // exits early therefore ends the parent's read instead of blocking it.
  if (::pipe2(out, O_CLOEXEC) != 0) return {-1, 0};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], STDOUT_FILENO);
    if (ownNamespace) {
      // Read before unshare, since in a new user namespace geteuid gives the overflow id until
      // uid_map is written. Root can unshare the mounts alone; other users need the user namespace
      // to be allowed to mount.
      const uid_t uid = ::geteuid();
      const bool entered =
          uid == 0 ? ::unshare(CLONE_NEWNS) == 0 : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
      if (!entered) ::_exit(3);
      if (uid != 0) {
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
      }
      // A mount of its own makes the namespace differ from ours in content.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", "/mnt", "tmpfs", 0, nullptr) != 0) {
        ::_exit(4);
      }
    }
    ::execl(program.c_str(), program.c_str(), "-e", kListener, static_cast<char*>(nullptr));
    ::_exit(5);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // A child that failed before printing leaves the line empty, which atoi turns into 0, so it is
  // killed, reaped and reported as -1. A failed fork skips this and returns its own -1 below.
  const int port = std::atoi(line.c_str());
  if (pid > 0 && (port <= 0 || port > 65535)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return {-1, 0};
  }
  return {pid, static_cast<std::uint16_t>(port)};
}

}  // namespace

Extras::Extras() {
  StartHungMount();
  StartNamespaced();
}

void Extras::StartHungMount() {
  if (::geteuid() != 0) {
    std::printf("hung mount           left out: mounting FUSE needs root\n");
    return;
  }
  char pattern[] = "/tmp/vantro-soak-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  const std::string program = dir_ + "/d/perl";
  std::error_code ec;
  std::filesystem::create_directories(dir_ + "/d", ec);
  // This call overwrites ec, but it also fails when the directory is missing, so one check covers
  // both steps.
  std::filesystem::copy_file(kPerl, program, ec);
  if (ec) {
    std::printf("hung mount           left out: cannot copy %s\n", kPerl);
    return;
  }
  // Perl must be running before the mount covers its directory: afterwards, an exec of this path
  // would itself wait on the mount.
  const auto [pid, port] = StartListener(program, false);
  if (pid < 0) {
    std::printf("hung mount           left out: the listener did not start\n");
    return;
  }
  // Recorded before the mount is tried, so the destructor ends the process even if mounting fails;
  // its row is then still checked, as an ordinary listener's.
  listeners_.push_back({"listener under a hung FUSE mount", port, Ascii(program), pid});
  // Nothing reads requests from this descriptor, which is why the mount never answers. It stays
  // open as long as the object lives, and closes on exec so that the perl started next does not
  // keep a copy.
  fuse_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  const std::string options =
      "fd=" + std::to_string(fuse_) + ",rootmode=40000,user_id=0,group_id=0";
  if (fuse_ < 0 || ::mount("vantro-soak-hung", dir_.c_str(), "fuse", MS_NOSUID | MS_NODEV,
                           options.c_str()) != 0) {
    std::printf("hung mount           left out: %s\n",
                fuse_ < 0 ? "no /dev/fuse" : std::strerror(errno));
    return;
  }
  mounted_ = true;
  std::printf("hung mount           over %s, listener pid %d on port %u\n", dir_.c_str(), pid,
              static_cast<unsigned>(port));
}

void Extras::StartNamespaced() {
  const auto [pid, port] = StartListener(kPerl, true);
  if (pid < 0) {
    std::printf("other namespace      left out: cannot make a mount namespace here\n");
    return;
  }
  listeners_.push_back({"listener in another mount namespace", port, Ascii(kPerl), pid});
  std::printf("other namespace      listener pid %d on port %u\n", pid,
              static_cast<unsigned>(port));
}

Extras::~Extras() {
  for (const ExtraListener& l : listeners_) {
    ::kill(l.pid, SIGKILL);
    ::waitpid(l.pid, nullptr, 0);
  }
  // Unmounted first, then the connection's last descriptor closed: nothing
  // waits on it any more, and the directory can go.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  if (fuse_ >= 0) ::close(fuse_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// Finds the row by protocol, address, port and state, and only then compares pid and path, so a
// wrong owner is told apart from a missing row. The first match decides.
std::string ExtraProblem(const ExtraListener& listener,
                         const std::vector<std::vector<std::u16string>>& rows) {
  const std::u16string port = Ascii(std::to_string(listener.port));
  const std::u16string pid = Ascii(std::to_string(listener.pid));
  for (const auto& row : rows) {
    if (row.size() < kColumnCount || row[ColumnOf(Field::Protocol)] != u"TCP" ||
        row[ColumnOf(Field::LocalAddress)] != u"127.0.0.1" ||
        row[ColumnOf(Field::LocalPort)] != port || row[ColumnOf(Field::State)] != u"LISTENING") {
      continue;
    }
    if (row[ColumnOf(Field::ProcessId)] != pid || row[ColumnOf(Field::Executable)] != listener.path)
      return listener.what + ": wrong owner or path";
    return "";
  }
  return listener.what + ": no row";
}

}  // namespace soak
