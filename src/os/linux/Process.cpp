// OpenProcess and the two process-status functions. A process handle holds
// the pid and the exe link target read while opening, so the module
// functions make no syscall of their own. Each opening reads the exe link:
// one readlink per row of a refresh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "os/linux/Handles.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/Parse.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessImage.h"
#include "os/linux/ProcessOps.h"
#include "os/linux/SocketOwners.h"
#include "os/linux/UniqueFd.h"
#include "os/linux/apps/HostImage.h"
#include "text/Utf.h"

namespace linuxos {
namespace {

// What opening a process learns: its exe link (none for a zombie, a kernel
// thread or another user's process) and whether that file is ours.
struct Opened {
  std::optional<std::string> exe;
  bool local = true;
  std::string hostPath;  // a file of ours proven to be the one it runs, when not local
};

class ProcessObject final : public Object {
 public:
  ProcessObject(os::DWORD pid, Opened opened) : pid_(pid), opened_(std::move(opened)) {}
  [[nodiscard]] const std::optional<std::string>& Exe() const { return opened_.exe; }
  [[nodiscard]] bool Local() const { return opened_.local; }
  [[nodiscard]] const std::string& HostPath() const { return opened_.hostPath; }
  // The one module handle this process gives out: an address only this
  // handle owns, so a module of another handle is told apart.
  [[nodiscard]] os::HMODULE Module() { return &opened_; }
  [[nodiscard]] os::DWORD Pid() const { return pid_; }

 private:
  os::DWORD pid_;
  Opened opened_;
};

// Whether the file the process runs is the one its exe path names here,
// and when not, a file of ours proven to be it. Both ask the package index
// and the installed apps, which serve one caller at a time.
void PlaceImage(int pidDir, Opened& opened) {
  const std::lock_guard<std::recursive_mutex> lock(AppLookupLock());
  opened.local = ImageIsLocal(pidDir, *opened.exe);
  if (!opened.local) opened.hostPath = apps::HostImage(pidDir, *opened.exe);
}

// Reads the process through one descriptor of its directory, so every file
// read belongs to the same process even if the pid is reused meanwhile.
// Nothing when the process is gone.
std::optional<Opened> OpenFresh(os::DWORD pid) {
  const std::string name = std::to_string(pid);
  const UniqueFd root(::open(ProcRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valid()) return std::nullopt;
  const UniqueFd dir(::openat(root.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return std::nullopt;
  Opened opened;
  opened.exe = ReadLinkAt(dir.Get(), "exe");
  if (opened.exe && opened.exe->empty()) opened.exe.reset();
  if (opened.exe) PlaceImage(dir.Get(), opened);
  return opened;
}

// What the first opening of one of the scan's owners checked: that its pid
// still names the process the scan saw (the same start time), and whether
// it shares our mount namespace. Only who the process is is kept, never what
// an opening reads: every opening reads the exe link anew.
struct Identity {
  bool scanned = false;  // the pid still names the scanned process
  bool sharesMounts = true;
};

Identity Check(os::DWORD pid, std::uint64_t scannedStart) {
  const std::string name = std::to_string(pid);
  const UniqueFd root(::open(ProcRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valid()) return {};
  const UniqueFd dir(::openat(root.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return {};
  const std::optional<std::string> stat = ReadProcFileAt(dir.Get(), "stat");
  const std::optional<StatFields> fields = stat ? ParseStat(*stat) : std::nullopt;
  if (!fields || fields->startTime != scannedStart) return {};
  return {true, SharesMountNamespace(dir.Get())};
}

// The identities checked since the latest scan (the program scans at each
// refresh, so nothing outlives one), for the scan's owners only.
class CheckedOwners {
 public:
  // Whether what is kept is of the latest scan.
  [[nodiscard]] bool Fresh() const { return scan_ == OwnerScanCount() && root_ == ProcRoot(); }
  [[nodiscard]] const std::unordered_map<os::DWORD, Identity>& Checked() const { return byPid_; }
  // What is kept, emptied first when it is of an earlier scan.
  std::unordered_map<os::DWORD, Identity>& Current() {
    const std::uint64_t scan = OwnerScanCount();
    if (scan != scan_ || root_ != ProcRoot()) {
      byPid_.clear();
      scan_ = scan;
      root_ = ProcRoot();
    }
    return byPid_;
  }

 private:
  std::uint64_t scan_ = 0;
  std::string root_;
  std::unordered_map<os::DWORD, Identity> byPid_;
};

CheckedOwners& Owners() {
  static CheckedOwners owners;
  return owners;
}

// The identity of a scanned process, checked by the first row that opens
// it. Rows are made on several threads: all but the first only read.
Identity IdentityOf(os::DWORD pid, std::uint64_t scannedStart) {
  static std::shared_mutex mutex;
  {
    const std::shared_lock<std::shared_mutex> reading(mutex);
    if (Owners().Fresh()) {
      const auto& checked = Owners().Checked();
      if (const auto found = checked.find(pid); found != checked.end()) return found->second;
    }
  }
  const std::lock_guard<std::shared_mutex> writing(mutex);
  auto& checked = Owners().Current();
  auto found = checked.find(pid);
  if (found == checked.end()) found = checked.emplace(pid, Check(pid, scannedStart)).first;
  return found->second;
}

// A row's opening of the process that the scan found holding its socket:
// one readlink of its exe link once the pid is known to name that process.
// Nothing when the pid names another process since the scan.
std::optional<Opened> OpenScanned(os::DWORD pid, std::uint64_t scannedStart) {
  const Identity identity = IdentityOf(pid, scannedStart);
  if (!identity.scanned) return std::nullopt;
  // The link is the opening's one system call: through the link the scan
  // holds for this process when it holds one, else by a path from the root
  // rather than descriptors opened for the row.
  Opened opened;
  const int link = ScannedExeLink(pid);
  if (link >= 0) {
    opened.exe = ReadLinkAt(link, "");
  } else {
    char path[512];
    const int length = std::snprintf(path, sizeof path, "%s/%u/exe", ProcRoot().c_str(),
                                     static_cast<unsigned>(pid));
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
    opened.exe = ReadLinkAt(AT_FDCWD, path);
  }
  if (opened.exe && opened.exe->empty()) opened.exe.reset();
  if (opened.exe && !identity.sharesMounts) {
    // Elsewhere: the file is identified through the process's own directory.
    const std::string dirPath = ProcRoot() + "/" + std::to_string(pid);
    const UniqueFd dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    opened.local = false;
    if (dir.Valid()) PlaceImage(dir.Get(), opened);
  }
  return opened;
}

std::optional<Opened> Open(os::DWORD pid) {
  const std::optional<std::uint64_t> scannedStart = ScannedStartTime(pid);
  if (!scannedStart) return OpenFresh(pid);
  return OpenScanned(pid, *scannedStart);
}

}  // namespace

os::BOOL EnumProcessModules(os::HANDLE process, os::HMODULE* modules, os::DWORD bytes,
                            os::DWORD* bytesNeeded) {
  if (Failing(Op::EnumProcessModules)) return 0;
  auto* object = Lookup<ProcessObject>(process);
  if (object == nullptr || modules == nullptr || bytes < sizeof(os::HMODULE)) return 0;
  // A zombie, a kernel thread or another user's process has no readable exe link.
  if (!object->Exe()) return 0;
  modules[0] = object->Module();
  if (bytesNeeded != nullptr) *bytesNeeded = sizeof(os::HMODULE);
  return 1;
}

os::DWORD GetModuleFileNameExW(os::HANDLE process, os::HMODULE module, char16_t* fileName,
                               os::DWORD size) {
  if (Failing(Op::GetModuleFileNameExW)) return 0;
  auto* object = Lookup<ProcessObject>(process);
  if (object == nullptr || fileName == nullptr || size == 0 || !object->Exe()) return 0;
  if (module != nullptr && module != object->Module()) return 0;
  const std::string& exe = *object->Exe();
  // Paths are nearly always ASCII: widened straight into the buffer, as
  // the conversion below would give them.
  if (std::all_of(exe.begin(), exe.end(), [](char c) { return (c & 0x80) == 0; })) {
    const std::size_t chars = std::min<std::size_t>(exe.size(), size - 1);
    std::copy_n(exe.data(), chars, fileName);
    fileName[chars] = u'\0';
    return static_cast<os::DWORD>(chars);
  }
  const std::u16string path = text::Utf8ToUtf16(exe);
  const std::size_t chars = Utf16CutLength(path, size - 1);
  std::copy_n(path.data(), chars, fileName);
  fileName[chars] = u'\0';
  return static_cast<os::DWORD>(chars);
}

}  // namespace linuxos

namespace os {

HANDLE OpenProcess(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, DWORD processId) {
  if (linuxos::Failing(linuxos::Op::OpenProcess)) return nullptr;
  // Pid 0 stands for "no owner" in the tables (TIME_WAIT, another user's
  // socket); like the idle process on Windows it cannot be opened.
  if (processId == 0) return nullptr;
  std::optional<linuxos::Opened> opened = linuxos::Open(processId);
  if (!opened) return nullptr;
  return linuxos::Register(std::make_unique<linuxos::ProcessObject>(processId, std::move(*opened)));
}

void EndProcessLookups() { linuxos::ReleaseExeLinks(); }

BOOL ProcessImageIsLocal(HANDLE process) {
  const auto* object = linuxos::Lookup<linuxos::ProcessObject>(process);
  return object != nullptr && object->Local() ? 1 : 0;
}

DWORD ProcessImageHostPath(HANDLE process, char16_t* fileName, DWORD size) {
  const auto* object = linuxos::Lookup<linuxos::ProcessObject>(process);
  if (object == nullptr || fileName == nullptr || object->HostPath().empty()) return 0;
  const std::u16string path = text::Utf8ToUtf16(object->HostPath());
  if (path.size() >= size) return 0;  // a cut path would name another file
  std::copy(path.begin(), path.end(), fileName);
  fileName[path.size()] = u'\0';
  return static_cast<DWORD>(path.size());
}

}  // namespace os
