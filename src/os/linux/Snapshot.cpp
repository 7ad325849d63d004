#include "os/linux/Snapshot.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

#include "os/linux/LinuxOs.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessOps.h"
#include "os/linux/UniqueFd.h"
#include "text/Utf.h"

namespace linuxos {
namespace {

std::optional<std::uint32_t> PidOf(std::string_view name) {
  std::uint32_t pid = 0;
  const char* end = name.data() + name.size();
  const auto [ptr, ec] = std::from_chars(name.data(), end, pid);
  if (ec != std::errc() || ptr != end || name.empty()) return std::nullopt;
  return pid;
}

// The name cut to fit szExeFile with its NUL, never between the halves of a
// surrogate pair.
std::u16string FitName(std::string_view utf8) {
  std::u16string name = text::Utf8ToUtf16(utf8);
  constexpr std::size_t kLimit = os::kMaxPath - 1;
  if (name.size() > kLimit) {
    std::size_t cut = kLimit;
    if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF) --cut;
    name.resize(cut);
  }
  return name;
}

}  // namespace

std::unique_ptr<Snapshot> Snapshot::Take(const std::string& procRoot) {
  const UniqueFd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valid()) return nullptr;
  auto snapshot = std::make_unique<Snapshot>();
  std::string path;
  // Paths relative to the open /proc: each lookup starts at the pid.
  const auto at = [&](const char* pidName, const char* file) {
    path.assign(pidName);
    path += file;
    return path.c_str();
  };
  ForEachDirEntry(root.Get(), [&](const char* pidName) {
    const std::optional<std::uint32_t> pid = PidOf(pidName);
    if (!pid) return;
    const std::optional<std::string> exe = ReadLinkAt(root.Get(), at(pidName, "/exe"));
    const std::optional<std::string> stat = ReadProcFileAt(root.Get(), at(pidName, "/stat"));
    std::optional<StatFields> fields;
    if (stat) fields = ParseStat(*stat);
    std::optional<std::string> commFile;
    std::string_view comm;
    if (fields) {
      comm = fields->comm;
    } else if ((commFile = ReadProcFileAt(root.Get(), at(pidName, "/comm")))) {
      comm = CommFromCommFile(*commFile);
    }
    if (!exe && !fields && !commFile) return;  // ended while we looked
    std::string cmdline;                       // read only when the exe link is not
    if (!exe) {
      cmdline = ReadProcFileAt(root.Get(), at(pidName, "/cmdline")).value_or(std::string());
    }
    const std::string_view name = SnapshotName(exe, cmdline, comm);
    snapshot->Add(*pid, fields ? fields->parentPid : 0, fields ? fields->threads : 0,
                  FitName(name));
  });
  return snapshot;
}

void Snapshot::Add(std::uint32_t pid, std::uint32_t parentPid, std::uint32_t threads,
                   const std::u16string& name) {
  entries_.push_back({pid, parentPid, threads, static_cast<std::uint32_t>(names_.size()),
                      static_cast<std::uint32_t>(name.size())});
  names_ += name;
}

bool Snapshot::Deliver(bool rewind, os::ProcessEntry32W* out) {
  if (rewind) cursor_ = 0;
  if (cursor_ >= entries_.size()) return false;
  const Entry& e = entries_[cursor_++];
  out->cntUsage = 0;
  out->th32ProcessID = e.pid;
  out->th32DefaultHeapID = 0;
  out->th32ModuleID = 0;
  out->cntThreads = e.threads;
  out->th32ParentProcessID = e.parentPid;
  out->pcPriClassBase = 0;
  out->dwFlags = 0;
  std::memcpy(out->szExeFile, names_.data() + e.nameOffset, e.nameLength * sizeof(char16_t));
  out->szExeFile[e.nameLength] = u'\0';
  return true;
}

os::HANDLE CreateToolhelp32Snapshot(os::DWORD flags, os::DWORD /*processId*/) {
  if (Failing(Op::CreateToolhelp32Snapshot) || flags != os::kTh32csSnapProcess) {
    return os::InvalidHandleValue();
  }
  std::unique_ptr<Snapshot> snapshot = Snapshot::Take(ProcRoot());
  if (!snapshot) return os::InvalidHandleValue();
  return Register(std::move(snapshot));
}

namespace {

os::BOOL Walk(os::HANDLE handle, os::ProcessEntry32W* entry, bool first) {
  auto* snapshot = Lookup<Snapshot>(handle);
  if (snapshot == nullptr || entry == nullptr || entry->dwSize < sizeof(os::ProcessEntry32W)) {
    return 0;
  }
  return snapshot->Deliver(first, entry) ? 1 : 0;
}

}  // namespace

os::BOOL Process32FirstW(os::HANDLE snapshot, os::ProcessEntry32W* entry) {
  if (Failing(Op::Process32FirstW)) return 0;
  return Walk(snapshot, entry, true);
}

os::BOOL Process32NextW(os::HANDLE snapshot, os::ProcessEntry32W* entry) {
  if (Failing(Op::Process32NextW)) return 0;
  return Walk(snapshot, entry, false);
}

}  // namespace linuxos
