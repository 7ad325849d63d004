/*
 * Builds temporary trees and listening child processes for the installed-app tests, then reads
 * back the row text produced for them. A test fills a TempTree, starts a copy of the sleeper in
 * it, learns its port through a pipe and looks the row up by that port. IsolatedSleeper forks,
 * lets the child set up a private mount namespace and execs the program there; SandboxSetup is one
 * such setup. Failures in the child come back as port 0, so callers check Started() before looking
 * at rows.
 */
#include "AppsTestSupport.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "os/linux/RobustnessSupport.h"
#include "text/Utf.h"

namespace linuxos::apps::testing {
namespace {

int RemoveOne(const char* path, const struct stat* /*st*/, int /*type*/, FTW* /*ftw*/) {
  ::umount2(path, MNT_DETACH);  // nothing is mounted there, normally
  ::remove(path);               // what cannot be removed stays; the walk goes on
  return 0;
}

// An empty optional means that no row was found, while an empty string means a row with nothing in
// that column.
std::optional<std::u16string> ColumnOfListener(std::uint16_t port, Field field) {
  const std::optional<PlainList::Row> row = linuxos::testing::RefreshAndFind(port);
  if (!row) return std::nullopt;
  return (*row)[ColumnOf(field)];
}

}  // namespace

TempTree::TempTree() {
  const char* base = ::getenv("TMPDIR");
  // A relative or unset TMPDIR falls back to /tmp, as the paths built on this must be absolute.
  std::string pattern =
      std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/vantro-apps-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

TempTree::~TempTree() {
  // Children come before their directory, which remove() needs empty; symlinks are removed, not
  // followed, and other filesystems are not entered.
  if (!path_.empty()) ::nftw(path_.c_str(), &RemoveOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

bool MakeDirs(const std::string& path) {
  // Starting at 1 skips the leading slash: "/a/b" makes "/a", then "/a/b".
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const std::string part = path.substr(0, at);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& content) {
  if (!MakeDirs(path.substr(0, path.rfind('/')))) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

bool PlaceSleeper(const std::string& path) {
  return MakeDirs(path.substr(0, path.rfind('/'))) &&
         linuxos::testing::CopyExecutable(linuxos::testing::SleeperBinary(), path);
}

IsolatedSleeper::IsolatedSleeper(const std::function<bool()>& setup, const std::string& exe,
                                 const std::string& scope) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The scope is joined before `setup`, which may replace the root and put the cgroup path out
    // of reach.
    if (!scope.empty()) {
      std::ofstream procs(scope + "/cgroup.procs");
      procs << ::getpid() << std::flush;
    }
    // Private propagation keeps the mounts made by `setup` from reaching the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !setup()) {
      ::_exit(3);
    }
    ::dup2(out[1], 1);
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(4);
  }
  ::close(out[1]);
  // With the parent's write end closed, a child that exits early gives end of file here instead of
  // a read that blocks forever.
  if (pid_ > 0) port_ = ReadPortLine(out[0]);
  ::close(out[0]);
}

std::uint16_t ReadPortLine(int fd) {
  char buffer[16] = {};
  std::size_t used = 0;
  while (used + 1 < sizeof buffer) {
    // A pipe may deliver the line in pieces; the last byte stays zero to end the string.
    const ssize_t n = ::read(fd, buffer + used, sizeof buffer - 1 - used);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    if (std::memchr(buffer, '\n', used) != nullptr) break;
  }
  return static_cast<std::uint16_t>(std::strtoul(buffer, nullptr, 10));
}

IsolatedSleeper::~IsolatedSleeper() {
  // The guard matters: kill() with -1 would signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool SandboxSetup(const std::string& files, const std::string& scratch) {
  if (::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=755") != 0) return false;
  for (const char* dir : {"/app", "/usr", "/proc", "/tmp", "/old"}) {
    if (::mkdir((scratch + dir).c_str(), 0755) != 0) return false;
  }
  for (const char* link : {"lib", "lib64", "bin"}) {
    if (::symlink((std::string("usr/") + link).c_str(), (scratch + "/" + link).c_str()) != 0) {
      return false;
    }
  }
  // Both binds come before pivot_root, while `files` and our /usr can still be reached by their
  // old paths. The tmpfs also makes `scratch` a mount point, which pivot_root requires.
  return ::mount(files.c_str(), (scratch + "/app").c_str(), nullptr, MS_BIND | MS_REC, nullptr) ==
             0 &&
         ::mount("/usr", (scratch + "/usr").c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
         ::syscall(SYS_pivot_root, scratch.c_str(), (scratch + "/old").c_str()) == 0 &&
         ::chdir("/") == 0 && ::umount2("/old", MNT_DETACH) == 0;
}

std::string MakeScope(const std::string& leaf) {
  for (const char* root : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
    const std::string path = std::string(root) + "/" + leaf;
    struct stat st {};
    // Only a cgroup2 root has this file directly in it; a cgroup1 layout keeps it inside each
    // controller's directory.
    if (::stat((std::string(root) + "/cgroup.procs").c_str(), &st) != 0) continue;
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return path;
  }
  return {};
}

// The kernel refuses to remove a cgroup that still has processes, so they must be reaped first.
void RemoveScope(const std::string& path) {
  if (!path.empty()) ::rmdir(path.c_str());
}

std::optional<std::u16string> DescriptionOfListener(std::uint16_t port) {
  return ColumnOfListener(port, Field::Other);
}

std::optional<std::u16string> ExecutableOfListener(std::uint16_t port) {
  return ColumnOfListener(port, Field::Executable);
}

std::u16string U16(const std::string& utf8) { return text::Utf8ToUtf16(utf8); }

}  // namespace linuxos::apps::testing
