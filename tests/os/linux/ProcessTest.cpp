// OpenProcess, the module functions and the snapshot against real processes
// of this test: itself, a child that has ended, a zombie, and a child running
// under a name longer than the kernel's 15-byte command name.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/EnumerateConnections.h"
#include "core/RuntimeBinding.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessOps.h"
#include "os/linux/ProcessTestSupport.h"
#include "text/Utf.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn, so the child gets the
// environment of this test.
extern char** environ;

namespace {

using linuxos::testing::TempDir;

// The expected path, read straight from the link and not through the functions under test. A link
// that cannot be read gives an empty string.
std::u16string SelfExe() {
  return text::Utf8ToUtf16(linuxos::ReadLink("/proc/self/exe").value_or(std::string()));
}

// Takes a new snapshot for each call, so a child started or reaped just before is seen in its
// present state.
std::u16string SnapshotNameOf(os::DWORD pid) {
  const ProcessSnapshot snapshot;
  return GetSnapshotExeName(snapshot.Handle(), pid);
}

// A child that ended at once; not yet waited for, it stays a zombie.
class EndedChild {
 public:
  // The child leaves by _exit, not exit: it shares a copy of the test runner's buffers and exit
  // handlers, which must not be flushed or run twice.
  EndedChild() : pid_(::fork()) {
    if (pid_ == 0) ::_exit(0);
  }
  ~EndedChild() { Reap(); }
  // A copy would wait for the same pid a second time.
  EndedChild(const EndedChild&) = delete;
  EndedChild& operator=(const EndedChild&) = delete;
  [[nodiscard]] pid_t Pid() const { return pid_; }
  // May be called early and again by the destructor: the flag makes the second call do nothing. A
  // failed fork leaves -1 in pid_, which must not reach waitpid, where it means any child. Pid()
  // keeps giving the old number afterwards.
  void Reap() {
    if (pid_ > 0 && !reaped_) ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
  // True once /proc shows it in state Z.
  bool WaitForZombie() const {
    // 500 tries with 10 ms between them, so it gives up after about five seconds.
    for (int i = 0; i < 500; ++i) {
      const auto stat = linuxos::ReadWholeFile("/proc/" + std::to_string(pid_) + "/stat");
      if (stat) {
        // The last ")" ends the command name, which may itself hold brackets. The state letter
        // comes one space after it.
        const std::size_t close = stat->rfind(')');
        if (close != std::string::npos && stat->compare(close, 3, ") Z") == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// Faults and the looked-up process functions are shared by the whole test program. They are reset
// before each test and again after it, so that a test stopped by an ASSERT leaves no fault behind
// for the next one.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    linuxos::ClearFaults();
    ForgetProcessFunctions();
  }
  void TearDown() override {
    linuxos::ClearFaults();
    ForgetProcessFunctions();
  }
};

TEST_F(ProcessTest, OwnProcessGivesTheExeLinkTarget) {
  const os::HANDLE process = os::OpenProcess(0x0410, 0, static_cast<os::DWORD>(::getpid()));
  ASSERT_NE(process, nullptr);
  os::HMODULE module = nullptr;
  os::DWORD needed = 0;
  ASSERT_NE(linuxos::EnumProcessModules(process, &module, sizeof(module), &needed), 0);
  EXPECT_NE(module, nullptr);
  // The size is in bytes, not in modules: one handle's worth, for the one module a process is
  // given here.
  EXPECT_EQ(needed, sizeof(os::HMODULE));
  char16_t path[1024] = {};
  const os::DWORD written = linuxos::GetModuleFileNameExW(process, module, path, 1024);
  EXPECT_EQ(std::u16string(path), SelfExe());
  // The length returned does not count the terminating NUL.
  EXPECT_EQ(written, SelfExe().size());
  EXPECT_EQ(os::CloseHandle(process), 1);
  // A handle closed once is unknown afterwards, so the second close reports failure.
  EXPECT_EQ(os::CloseHandle(process), 0);
}

TEST_F(ProcessTest, CoreGetsThisTestsPath) {
  const std::u16string path = GetProcessFileName(static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(path, SelfExe());
  // Ties the test to the name of its executable, as the snapshot tests below do. The name has 14
  // characters, so it fits the kernel's 15 bytes whole; a longer one would break the zombie test.
  EXPECT_EQ(std::filesystem::path(text::Utf16ToUtf8(path)).filename(), "linux_os_tests");
}

TEST_F(ProcessTest, PathIsCutLikeWindows) {
  const os::HANDLE process = os::OpenProcess(0x0410, 0, static_cast<os::DWORD>(::getpid()));
  ASSERT_NE(process, nullptr);
  os::HMODULE module = nullptr;
  ASSERT_NE(linuxos::EnumProcessModules(process, &module, sizeof(module), nullptr), 0);
  // Filled with x so that the terminator has to come from the call. Room for five characters gives
  // four of the path and a NUL, and the return value is 4. With room for none the result is 0.
  char16_t path[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(linuxos::GetModuleFileNameExW(process, module, path, 5), 4u);
  EXPECT_EQ(std::u16string(path), SelfExe().substr(0, 4));
  EXPECT_EQ(linuxos::GetModuleFileNameExW(process, module, path, 0), 0u);
  os::CloseHandle(process);
}

// The array size is in bytes and has to hold a whole handle. One byte less than a pointer, 4 bytes
// on a 64-bit system, or no array at all must fail, and the array must be left untouched.
TEST_F(ProcessTest, TooSmallModuleArrayFails) {
  const os::HANDLE process = os::OpenProcess(0x0410, 0, static_cast<os::DWORD>(::getpid()));
  ASSERT_NE(process, nullptr);
  os::HMODULE modules[1] = {nullptr};
  EXPECT_EQ(linuxos::EnumProcessModules(process, modules, sizeof(void*) - 1, nullptr), 0);
  EXPECT_EQ(linuxos::EnumProcessModules(process, modules, 4, nullptr), 0);
  EXPECT_EQ(linuxos::EnumProcessModules(process, nullptr, sizeof(void*), nullptr), 0);
  EXPECT_EQ(modules[0], nullptr);
  os::CloseHandle(process);
}

TEST_F(ProcessTest, EndedProcessHasNoHandleAndNoPath) {
  EndedChild child;
  const auto pid = static_cast<os::DWORD>(child.Pid());
  // Until it is waited for, the child is still listed in /proc as a zombie. Reaping it here makes
  // the pid vanish before the lookups.
  child.Reap();
  EXPECT_EQ(os::OpenProcess(0x0410, 0, pid), nullptr);
  EXPECT_EQ(GetProcessFileName(pid), u"");
  EXPECT_EQ(SnapshotNameOf(pid), u"");
}

// A zombie has no exe link to read and an empty command line, so the path is empty and the
// snapshot falls back on the command name, which stays in its stat file.
TEST_F(ProcessTest, ZombieHasNoPathButASnapshotName) {
  EndedChild child;
  ASSERT_TRUE(child.WaitForZombie());
  const auto pid = static_cast<os::DWORD>(child.Pid());
  const os::HANDLE process = os::OpenProcess(0x0410, 0, pid);
  // Whether a zombie can be opened is left open. If it can, asking for its modules has to fail and
  // the handle still has to close normally.
  if (process != nullptr) {
    os::HMODULE module = nullptr;
    EXPECT_EQ(linuxos::EnumProcessModules(process, &module, sizeof(module), nullptr), 0);
    EXPECT_EQ(os::CloseHandle(process), 1);
  }
  EXPECT_EQ(GetProcessFileName(pid), u"");
  // The zombie keeps the (cut) command name of this test executable.
  EXPECT_EQ(SnapshotNameOf(pid), u"linux_os_tests");
}

// Pid 0 has no process directory, and 0xFFFFFFFF is above any pid the kernel gives out.
TEST_F(ProcessTest, NoSuchPidHasNoHandle) {
  EXPECT_EQ(os::OpenProcess(0x0410, 0, 0), nullptr);
  EXPECT_EQ(os::OpenProcess(0x0410, 0, 0xFFFFFFFFu), nullptr);
}

// Snapshot and process handles have the same type, so the compiler cannot tell them apart. Each
// function has to refuse the wrong kind, and also null and the invalid value, by its return value.
TEST_F(ProcessTest, HandlesOfTheOtherKindFailCleanly) {
  const os::HANDLE snapshot = linuxos::CreateToolhelp32Snapshot(os::kTh32csSnapProcess, 0);
  ASSERT_NE(snapshot, os::InvalidHandleValue());
  const os::HANDLE process = os::OpenProcess(0x0410, 0, static_cast<os::DWORD>(::getpid()));
  ASSERT_NE(process, nullptr);

  os::HMODULE module = nullptr;
  char16_t path[16] = {};
  EXPECT_EQ(linuxos::EnumProcessModules(snapshot, &module, sizeof(module), nullptr), 0);
  EXPECT_EQ(linuxos::GetModuleFileNameExW(snapshot, nullptr, path, 16), 0u);
  os::ProcessEntry32W entry{};
  entry.dwSize = sizeof(entry);
  EXPECT_EQ(linuxos::Process32FirstW(process, &entry), 0);
  EXPECT_EQ(linuxos::Process32NextW(process, &entry), 0);
  EXPECT_EQ(linuxos::Process32FirstW(nullptr, &entry), 0);
  EXPECT_EQ(linuxos::Process32FirstW(os::InvalidHandleValue(), &entry), 0);

  // A module handle of one process is not one of another handle's.
  const os::HANDLE other = os::OpenProcess(0x0410, 0, static_cast<os::DWORD>(::getpid()));
  // The module comes from process and is then used with other. Both handles are for this very
  // process, yet the pair is refused: a module belongs to the handle it was asked from.
  ASSERT_NE(linuxos::EnumProcessModules(process, &module, sizeof(module), nullptr), 0);
  EXPECT_EQ(linuxos::GetModuleFileNameExW(other, module, path, 16), 0u);

  EXPECT_EQ(os::CloseHandle(other), 1);
  EXPECT_EQ(os::CloseHandle(process), 1);
  EXPECT_EQ(os::CloseHandle(snapshot), 1);
  EXPECT_EQ(os::CloseHandle(snapshot), 0);
}

TEST_F(ProcessTest, SnapshotWalkDeliversThisProcess) {
  const os::HANDLE snapshot = linuxos::CreateToolhelp32Snapshot(os::kTh32csSnapProcess, 0);
  ASSERT_NE(snapshot, os::InvalidHandleValue());
  os::ProcessEntry32W entry{};
  // A structure declared even one byte short is refused, so dwSize has to be set in full before
  // the walk starts.
  entry.dwSize = sizeof(entry) - 1;
  EXPECT_EQ(linuxos::Process32FirstW(snapshot, &entry), 0);
  entry.dwSize = sizeof(entry);
  std::size_t count = 0;
  bool found = false;
  for (os::BOOL more = linuxos::Process32FirstW(snapshot, &entry); more != 0;
       more = linuxos::Process32NextW(snapshot, &entry)) {
    ++count;
    if (entry.th32ProcessID == static_cast<os::DWORD>(::getpid())) {
      found = true;
      EXPECT_EQ(std::u16string(entry.szExeFile), u"linux_os_tests");
    }
  }
  EXPECT_TRUE(found);
  EXPECT_GE(count, 2u);  // this process and at least its parent
  // First starts the walk again.
  ASSERT_NE(linuxos::Process32FirstW(snapshot, &entry), 0);
  EXPECT_EQ(os::CloseHandle(snapshot), 1);
}

// Only the process flag by itself is accepted. Adding another bit to it fails as well, instead of
// the extra bit being ignored.
TEST_F(ProcessTest, SnapshotOfOtherFlagsIsInvalid) {
  EXPECT_EQ(linuxos::CreateToolhelp32Snapshot(0, 0), os::InvalidHandleValue());
  EXPECT_EQ(linuxos::CreateToolhelp32Snapshot(8, 0), os::InvalidHandleValue());
  EXPECT_EQ(linuxos::CreateToolhelp32Snapshot(os::kTh32csSnapProcess | 8, 0),
            os::InvalidHandleValue());
}

// A copy of sleep running under a name longer than the kernel's command name.
class LongNamedChild {
 public:
  // The name has 29 characters, of which the kernel's command name keeps "a-very-long-exe". If the
  // copy fails, pid_ stays 0 and the test stops at its check of Pid(). The sleep ends by itself
  // after 30 seconds, should the destructor not get to run.
  explicit LongNamedChild(const std::string& dir) : path_(dir + "/a-very-long-executable-name-x") {
    std::error_code error;
    std::filesystem::copy_file("/bin/sleep", path_, error);
    if (error) return;
    // argv takes pointers to writable characters, so the words are held in strings and not in
    // literals.
    std::string name = "a-very-long-executable-name-x";
    std::string seconds = "30";
    char* argv[] = {name.data(), seconds.data(), nullptr};
    // posix_spawn returns an error number, and the pid it leaves on failure is not specified.
    // Setting 0 keeps the destructor from signalling a process that is not ours.
    if (::posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~LongNamedChild() {
    // This check matters: kill with 0 would signal the whole process group, the test runner
    // included.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LongNamedChild(const LongNamedChild&) = delete;
  LongNamedChild& operator=(const LongNamedChild&) = delete;
  [[nodiscard]] pid_t Pid() const { return pid_; }
  // True once the child runs the copy (not this test's image any more).
  [[nodiscard]] bool WaitForExec() const {
    // Waits up to about five seconds. The kernel's link gives the resolved path, so the comparison
    // holds only if the directory is not reached through a symbolic link.
    for (int i = 0; i < 500; ++i) {
      if (linuxos::ReadLink("/proc/" + std::to_string(pid_) + "/exe") == path_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::string path_;
  pid_t pid_ = 0;
};

TEST_F(ProcessTest, LongExecutableNameIsNotCut) {
  // Declared before the child, so it is destroyed after it: the process is killed and reaped
  // before the directory that holds its executable goes.
  const TempDir dir;
  const LongNamedChild child(dir.Path());
  ASSERT_GT(child.Pid(), 0);
  ASSERT_TRUE(child.WaitForExec());
  const auto pid = static_cast<std::uint32_t>(child.Pid());
  EXPECT_EQ(SnapshotNameOf(pid), u"a-very-long-executable-name-x");
  EXPECT_EQ(GetProcessFileName(pid),
            text::Utf8ToUtf16(dir.Path() + "/a-very-long-executable-name-x"));
}

// The name lookup is called with the handle of a failed snapshot on purpose: it has to give an
// empty name, not require the caller to check Valid() first.
TEST_F(ProcessTest, FailedSnapshotGivesNoName) {
  linuxos::SetFault(linuxos::Op::CreateToolhelp32Snapshot, linuxos::Fault::Fail);
  const ProcessSnapshot snapshot;
  EXPECT_FALSE(snapshot.Valid());
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), static_cast<std::uint32_t>(::getpid())), u"");
}

// Each case first shows that the lookup works without a fault, so that the empty result after it
// can only come from the fault.
TEST_F(ProcessTest, FaultsMakeEachLookupEmpty) {
  const auto pid = static_cast<std::uint32_t>(::getpid());
  struct Case {
    linuxos::Op op;
    linuxos::Fault fault;
  };
  const Case cases[] = {
      {linuxos::Op::EnumProcessModules, linuxos::Fault::Unavailable},
      {linuxos::Op::EnumProcessModules, linuxos::Fault::Fail},
      {linuxos::Op::GetModuleFileNameExW, linuxos::Fault::Unavailable},
      {linuxos::Op::GetModuleFileNameExW, linuxos::Fault::Fail},
      {linuxos::Op::OpenProcess, linuxos::Fault::Fail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.op));
    linuxos::ClearFaults();
    ForgetProcessFunctions();
    ASSERT_NE(GetProcessFileName(pid), u"");
    linuxos::SetFault(c.op, c.fault);
    // The successful lookup above may have left the functions bound. They are forgotten once more
    // so that they are looked up with the fault in place, which is what Unavailable acts on.
    ForgetProcessFunctions();
    EXPECT_EQ(GetProcessFileName(pid), u"");
  }
  linuxos::ClearFaults();
  ForgetProcessFunctions();
  // Taken while no fault is set, so the snapshot itself is good and the empty name below comes
  // from the failing walk alone.
  const ProcessSnapshot snapshot;
  ASSERT_NE(GetSnapshotExeName(snapshot.Handle(), pid), u"");
  linuxos::SetFault(linuxos::Op::Process32FirstW, linuxos::Fault::Fail);
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), pid), u"");
}

}  // namespace
