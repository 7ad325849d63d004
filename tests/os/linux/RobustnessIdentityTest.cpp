// Which process a row names: one fd scan per refresh whoever looks, a pid
// given to another process between the scan and the lookups, and a scanned
// process that runs another program or ends before its rows.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/Columns.h"
#include "core/EnumerateConnections.h"
#include "core/Refresh.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/RobustnessSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/SocketOwners.h"
#include "os/linux/UniqueFd.h"

namespace linuxos::testing {
namespace {

// A socket of this process bound to 127.0.0.1 on a port the system picks.
struct LoopbackSocket {
  UniqueFd fd;
  std::uint16_t port = 0;
  std::uint64_t inode = 0;
};

LoopbackSocket Bind(int type) {
  LoopbackSocket s;
  s.fd = UniqueFd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (!s.fd.Valid() || ::bind(s.fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && ::listen(s.fd.Get(), 4) != 0) ||
      ::getsockname(s.fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return {};
  }
  struct stat st {};
  if (::fstat(s.fd.Get(), &st) != 0) return {};
  s.port = ntohs(a.sin_port);
  s.inode = st.st_ino;
  return s;
}

// The row of a UDP socket on 127.0.0.1:port, if any.
std::optional<PlainList::Row> UdpRow(const PlainList& list, std::uint16_t port) {
  for (const PlainList::Row& row : list.Rows()) {
    if (row[ColumnOf(Field::Protocol)] == u"UDP" &&
        row[ColumnOf(Field::LocalAddress)] == u"127.0.0.1" &&
        row[ColumnOf(Field::LocalPort)] == Widen(std::to_string(port))) {
      return row;
    }
  }
  return std::nullopt;
}

// One refresh, as the viewer it runs as: its own UDP socket shows its pid,
// root's (held by the test process) shows pid 0 to anyone but root, and
// the TCP and UDP reads made one fd scan between them.
std::string CheckOneScan(std::uint16_t rootUdpPort, bool asNobody) {
  const LoopbackSocket own = Bind(SOCK_DGRAM);
  if (own.port == 0) return "no socket of the viewer's own";
  const std::uint64_t before = OwnerScanCount();
  PlainList list;
  RefreshConnectionList(list);
  std::string problems;
  const std::uint64_t scans = OwnerScanCount() - before;
  if (scans != 1) problems += std::to_string(scans) + " fd scans in one refresh\n";
  const auto ownRow = UdpRow(list, own.port);
  if (!ownRow || (*ownRow)[ColumnOf(Field::ProcessId)] != Widen(std::to_string(::getpid()))) {
    problems += "the viewer's own UDP socket lacks its pid\n";
  }
  const auto rootRow = UdpRow(list, rootUdpPort);
  const std::u16string rootPid = asNobody ? u"0" : Widen(std::to_string(::getppid()));
  if (!rootRow || (*rootRow)[ColumnOf(Field::ProcessId)] != rootPid)
    problems += "root's UDP socket has the wrong pid\n";
  return problems;
}

TEST(IdentityTest, OneFdScanPerRefreshForEveryViewer) {
  const LoopbackSocket rootUdp = Bind(SOCK_DGRAM);
  ASSERT_NE(rootUdp.port, 0);
  // The test's socket is root's when the test runs as root; the child
  // drops its inherited copy, so only this process holds it.
  for (const bool asNobody : {false, true}) {
    if (asNobody && ::geteuid() != 0) {
      GTEST_SKIP() << "needs root to drop to uid 65534 for the viewer without rights";
    }
    SCOPED_TRACE(asNobody ? "as uid 65534" : "as this user");
    const auto check = [&] {
      ::close(rootUdp.fd.Get());
      return CheckOneScan(rootUdp.port, asNobody);
    };
    EXPECT_EQ(RunInChild(check, asNobody, 60), "");
  }
}

// A fixture proc root whose pid 100 holds the test's listening socket;
// between the scan and the lookups the hook puts another process under that
// pid (a later start time, another program).
class PidReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = Bind(SOCK_STREAM);
    ASSERT_NE(listener_.port, 0);
    Fixture() = dir_.Path();
    Owner(500, "/opt/first/holder");
    std::filesystem::create_symlink("socket:[" + std::to_string(listener_.inode) + "]",
                                    dir_.Path() + "/100/fd/3");
    settings_.ProcRoot(dir_.Path());
  }
  void TearDown() override { SetAfterScanHook(nullptr); }

  static std::string& Fixture() {
    static std::string path;
    return path;
  }
  // The process under pid 100: its start time and its program.
  static void Owner(unsigned startTime, const std::string& exe) {
    const std::string dir = Fixture() + "/100";
    std::filesystem::create_directories(dir + "/fd");
    WriteFile(dir + "/stat", "100 (" + std::filesystem::path(exe).filename().string() +
                                 ") S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                 std::to_string(startTime) + " 1000 10\n");
    std::error_code ignored;
    std::filesystem::remove(dir + "/exe", ignored);
    std::filesystem::create_symlink(exe, dir + "/exe");
  }
  static void Replace() { Owner(900, "/opt/second/newcomer"); }
  // The owner ends after its descriptors were read, before its stat was.
  static void EndBeforeStat() { std::filesystem::remove(Fixture() + "/100/stat"); }

  const TempDir dir_;
  LoopbackSocket listener_;
  ScopedSettings settings_;
};

TEST_F(PidReuseTest, TheRowKeepsThePidAndNamesNoOtherProgram) {
  struct Case {
    const char* name;
    void (*before)();
    void (*hook)();
    const char16_t* executable;
  };
  const Case cases[] = {
      {"owner unchanged", nullptr, nullptr, u"/opt/first/holder"},
      {"pid given to another process", nullptr, &PidReuseTest::Replace, u""},
      {"owner ended before its start time was read, pid given to another",
       &PidReuseTest::EndBeforeStat, &PidReuseTest::Replace, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Owner(500, "/opt/first/holder");
    if (c.before != nullptr) c.before();
    SetAfterScanHook(c.hook);
    PlainList list;
    RefreshConnectionList(list);
    const auto row = ListenerRow(list, listener_.port);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ((*row)[ColumnOf(Field::ProcessId)], u"100");
    EXPECT_EQ((*row)[ColumnOf(Field::Executable)], c.executable);
    EXPECT_EQ((*row)[ColumnOf(Field::Other)], u"");
    // The snapshot leaves the newcomer out as well.
    const ProcessSnapshot snapshot;
    EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 100), c.hook == nullptr ? u"holder" : u"");
  }
}

// An owner that runs another program since a row named it (an exec keeps
// its pid and start time) is named by what it runs at each opening: nothing
// one opening read is kept for its pid, not even within one scan.
TEST_F(PidReuseTest, EveryOpeningReadsTheExeLinkAgain) {
  Owner(500, "/opt/first/holder");
  PlainList list;
  RefreshConnectionList(list);
  const auto row = ListenerRow(list, listener_.port);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)[7], u"/opt/first/holder");
  const std::uint64_t scans = OwnerScanCount();
  Owner(500, "/opt/first/after-exec");
  EXPECT_EQ(GetProcessFileName(100), u"/opt/first/after-exec");
  Owner(500, "/opt/first/holder");
  EXPECT_EQ(GetProcessFileName(100), u"/opt/first/holder");
  EXPECT_EQ(OwnerScanCount(), scans);
}

// What a scanned owner does between the scan and its rows, with the real
// /proc: the row names what that process runs at its opening, read through
// the exe link the scan holds for it, and nothing once it has ended; the
// links are the scan's own and are closed when the refresh ends.
class ScannedOwnerTest : public ::testing::Test {
 protected:
  static pid_t& Owner() {
    static pid_t pid = -1;
    return pid;
  }
  static std::string& ExecTarget() {
    static std::string path;
    return path;
  }
  static int& LinksSeen() {
    static int count = 0;
    return count;
  }
  // This process's descriptors that hold the owner's exe link itself.
  static int HeldLinks() {
    const std::string link = "/proc/" + std::to_string(Owner()) + "/exe";
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    while (const dirent* e = ::readdir(fds)) {
      char target[256];
      const std::string path = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == link) ++count;
    }
    ::closedir(fds);
    return count;
  }
  static std::string ExeOf(pid_t pid) {
    char target[4096];
    const std::string path = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
  }
  static void Exec() {
    LinksSeen() = HeldLinks();
    ::kill(Owner(), SIGUSR1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ExeOf(Owner()) != ExecTarget() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  static void End() {
    LinksSeen() = HeldLinks();
    ::kill(Owner(), SIGKILL);
    ::waitpid(Owner(), nullptr, 0);
  }
  void TearDown() override { SetAfterScanHook(nullptr); }

  const TempDir dir_;
};

TEST_F(ScannedOwnerTest, TheRowNamesWhatTheScannedProcessRunsAtItsOpening) {
  struct Case {
    const char* name;
    void (*hook)();
    bool named;  // the row names the program run after the exec
  };
  const Case cases[] = {
      {"runs another program", &ScannedOwnerTest::Exec, true},
      {"ended", &ScannedOwnerTest::End, false},
  };
  const std::string first = dir_.Path() + "/first-program";
  ExecTarget() = dir_.Path() + "/second-program";
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), first));
  ASSERT_TRUE(CopyExecutable(SleeperBinary(), ExecTarget()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sleeper owner(first, {"--exec-on-usr1", ExecTarget()});
    ASSERT_TRUE(owner.Started());
    Owner() = owner.Pid();
    LinksSeen() = -1;
    // A refresh that names the owner first opens what the program keeps
    // open for its rows (the package index, the mount table).
    PlainList warm;
    RefreshConnectionList(warm);
    const int openBefore = CountOpenDescriptors();
    SetAfterScanHook(c.hook);
    PlainList list;
    RefreshConnectionList(list);
    SetAfterScanHook(nullptr);
    const auto row = ListenerRow(list, owner.Port());
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ((*row)[ColumnOf(Field::ProcessId)], Widen(std::to_string(owner.Pid())));
    EXPECT_EQ((*row)[ColumnOf(Field::Executable)], c.named ? Widen(ExecTarget()) : u"");
    if (!c.named) {
      EXPECT_EQ((*row)[ColumnOf(Field::Other)], u"");
    }
    // The scan held the owner's link, and the refresh let it go.
    EXPECT_EQ(LinksSeen(), 1);
    EXPECT_EQ(HeldLinks(), 0);
    EXPECT_EQ(CountOpenDescriptors(), openBefore);
  }
}

}  // namespace
}  // namespace linuxos::testing
