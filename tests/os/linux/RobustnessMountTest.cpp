// Processes whose files this program must not wait on or misdescribe: one
// running from under a FUSE mount whose server never answers, and one in
// another mount namespace, running another file or the same file under a
// packaged path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "core/Columns.h"
#include "core/EnumerateConnections.h"
#include "core/Refresh.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/RobustnessSupport.h"
#include "os/linux/UniqueFd.h"

namespace linuxos::testing {
namespace {

// A FUSE mount over `dir` whose server never answers: every lookup below it
// waits until the connection ends. Ended (unmounted, then the connection
// closed) when it goes.
class HungMount {
 public:
  explicit HungMount(const std::string& dir) : dir_(dir) {
    fuse_ = UniqueFd(::open("/dev/fuse", O_RDWR | O_CLOEXEC));
    if (!fuse_.Valid()) {
      why_ = "cannot open /dev/fuse";
      return;
    }
    const std::string options =
        "fd=" + std::to_string(fuse_.Get()) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("vantro-hung", dir.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("cannot mount FUSE: ") + std::strerror(errno);
      fuse_.Reset();
      return;
    }
    mounted_ = true;
  }
  ~HungMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    fuse_.Reset();  // the last descriptor: the connection ends, any waiter fails
  }
  HungMount(const HungMount&) = delete;
  HungMount& operator=(const HungMount&) = delete;

  [[nodiscard]] bool Mounted() const { return mounted_; }
  // A forked child drops its copy of the descriptor first: a child that held
  // it while waiting on the mount would keep the connection, and itself,
  // alive for good.
  void CloseInChild() { fuse_.Reset(); }
  [[nodiscard]] const std::string& Why() const { return why_; }

 private:
  std::string dir_;
  UniqueFd fuse_;
  bool mounted_ = false;
  std::string why_;
};

std::string CheckRowShowsPath(std::uint16_t port, const std::string& path) {
  PlainList list;
  RefreshConnectionList(list);
  const auto row = ListenerRow(list, port);
  if (!row) return "no row for the listener\n";
  if ((*row)[ColumnOf(Field::Executable)] != Widen(path)) return "the row does not show the path\n";
  return "";
}

TEST(MountTest, AHungMountOverTheExecutableDoesNotHoldTheRefresh) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting FUSE needs root";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  const TempDir top;
  const std::string path = top.Path() + "/d/vantro-hung-listener";
  std::filesystem::create_directories(top.Path() + "/d");
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), path));
  const Sleeper listener(path);
  ASSERT_TRUE(listener.Started());
  HungMount mount(top.Path());
  if (!mount.Mounted()) GTEST_SKIP() << mount.Why();

  struct Case {
    const char* name;
    bool packageLookup;
  };
  // The first case leaves the package database out, so only this layer's
  // own calls are tried against the mount.
  const Case cases[] = {{"package lookup bypassed", false}, {"whole refresh", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problems = RunInChild(
        [&] {
          mount.CloseInChild();
          if (!c.packageLookup) SetFault(Op::GetFileVersionInfoSizeW, Fault::Fail);
          return CheckRowShowsPath(listener.Port(), path);
        },
        false, 20);
    EXPECT_EQ(problems, "");
  }
}

// A process started in a mount namespace of its own (a user namespace too
// when not root), after `prepare` changed that namespace; its stdout's
// first line is its port.
class NamespacedListener {
 public:
  NamespacedListener(const std::function<bool()>& prepare, const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      if (!EnterNamespace() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          !prepare()) {
        ::_exit(3);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(4);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
  }
  ~NamespacedListener() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  NamespacedListener(const NamespacedListener&) = delete;
  NamespacedListener& operator=(const NamespacedListener&) = delete;

  [[nodiscard]] std::uint16_t Port() const { return port_; }

 private:
  static bool EnterNamespace() {
    if (::geteuid() == 0) return ::unshare(CLONE_NEWNS) == 0;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
    return true;
  }

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Why a private mount namespace cannot be made here; "" when it can. In a
// chroot "/" is no mount point, and making it private fails.
std::string NamespaceUnavailable() {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool made = ::geteuid() == 0 ? ::unshare(CLONE_NEWNS) == 0
                                       : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
    if (!made) ::_exit(1);
    ::_exit(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 2);
  }
  int status = 0;
  if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return "the namespace probe did not run";
  }
  switch (WEXITSTATUS(status)) {
    case 0:
      return "";
    case 1:
      return "cannot make a mount namespace here";
    default:
      return "cannot make \"/\" private in a new mount namespace (it is no mount point, as "
             "in a chroot)";
  }
}

constexpr const char* kPerl = "/usr/bin/perl";
constexpr const char* kPerlListener =
    "use Socket; socket(S, PF_INET, SOCK_STREAM, 0) or die; "
    "bind(S, pack_sockaddr_in(0, inet_aton('127.0.0.1'))) or die; listen(S, 4) or die; "
    "my ($p) = unpack_sockaddr_in(getsockname(S)); $| = 1; print \"$p\\n\"; sleep 600;";

TEST(MountTest, AnotherNamespaceKeepsItsDescriptionOnlyForTheSameFile) {
  if (const std::string why = NamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::u16string description = GetFileDescription(u"/usr/bin/perl");
  if (description.empty()) GTEST_SKIP() << kPerl << " has no package description here";
  const TempDir dir;
  const std::string other = dir.Path() + "/other-program";
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), other));
  const std::string scratch = dir.Path() + "/scratch";
  std::filesystem::create_directories(scratch);

  struct Case {
    const char* name;
    std::function<bool()> prepare;
    std::vector<std::string> argv;
    std::u16string expected;
  };
  const Case cases[] = {
      // Another program bound over the packaged path: the host's package
      // would describe a file this process does not run.
      {"another file under the packaged path",
       [&] { return ::mount(other.c_str(), kPerl, nullptr, MS_BIND, nullptr) == 0; },
       {kPerl},
       u""},
      // A private mount elsewhere, the packaged file itself: unchanged.
      {"the same file from a private namespace",
       [&] { return ::mount("tmpfs", scratch.c_str(), "tmpfs", 0, nullptr) == 0; },
       {kPerl, "-e", kPerlListener},
       description},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NamespacedListener listener(c.prepare, c.argv);
    ASSERT_NE(listener.Port(), 0) << "the listener did not start";
    const auto row = RefreshAndFind(listener.Port());
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ((*row)[ColumnOf(Field::Executable)], u"/usr/bin/perl");
    EXPECT_EQ((*row)[ColumnOf(Field::Other)], c.expected);
  }
}

}  // namespace
}  // namespace linuxos::testing
