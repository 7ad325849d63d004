#include "os/linux/Snapshot.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "os/linux/LinuxOs.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessOps.h"
#include "os/linux/SocketOwners.h"
#include "os/linux/UniqueFd.h"
#include "text/Utf.h"

namespace linuxos {
namespace {

// The name cut to fit szExeFile with its NUL.
std::u16string FitName(std::string_view utf8) {
  std::u16string name = text::Utf8ToUtf16(utf8);
  CutUtf16(name, os::kMaxPath - 1);
  return name;
}

// A process the latest socket scan saw under this pid, now replaced by
// another one: the snapshot must not put the new one's name on its rows.
bool PidReused(std::uint32_t pid, const std::optional<StatFields>& fields) {
  const std::optional<std::uint64_t> scanned = ScannedStartTime(pid);
  return scanned && (!fields || fields->startTime != *scanned);
}

}  // namespace

std::unique_ptr<Snapshot> Snapshot::Take(const std::string& procRoot) {
  UniqueFd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valid()) return nullptr;
  auto snapshot = std::make_unique<Snapshot>();
  snapshot->entries_.push_back({0, State::Named, 0, 0, {}});
  snapshot->root_ = std::move(root);
  return snapshot;
}

void Snapshot::ListProcesses() {
  listed_ = true;
  ForEachDirEntry(root_.Get(), [&](const char* dirName) {
    std::uint32_t pid = 0;
    Entry entry{0, State::Unread, 0, 0, {}};
    if (!ParseDecimal(std::string_view(dirName), pid) || pid == 0 ||
        std::strlen(dirName) >= sizeof entry.dirName) {
      return;
    }
    entry.pid = pid;
    std::memcpy(entry.dirName, dirName, std::strlen(dirName) + 1);
    entries_.push_back(entry);
  });
}

void Snapshot::Name(Entry& entry) {
  const int root = root_.Get();
  char path[32];
  // Paths relative to the open proc root: each lookup starts at the pid.
  const auto at = [&](const char* file) {
    (void)std::snprintf(path, sizeof path, "%s/%s", entry.dirName, file);
    return path;
  };
  const std::optional<std::string> exe = ReadLinkAt(root, at("exe"));
  const std::optional<std::string> stat = ReadProcFileAt(root, at("stat"));
  std::optional<StatFields> fields;
  if (stat) fields = ParseStat(*stat);
  std::optional<std::string> commFile;
  std::string_view comm;
  if (fields) {
    comm = fields->comm;
  } else if ((commFile = ReadProcFileAt(root, at("comm")))) {
    comm = CommFromCommFile(*commFile);
  }
  // Ended before the walk reached it, or its pid now names another process.
  if ((!exe && !fields && !commFile) || PidReused(entry.pid, fields)) {
    entry.state = State::Gone;
    return;
  }
  std::string cmdline;  // read only when the exe link is not
  if (!exe) cmdline = ReadProcFileAt(root, at("cmdline")).value_or(std::string());
  const std::u16string name = FitName(SnapshotName(exe, cmdline, comm));
  entry.nameOffset = static_cast<std::uint32_t>(names_.size());
  entry.nameLength = static_cast<std::uint32_t>(name.size());
  names_ += name;
  entry.state = State::Named;
}

bool Snapshot::Deliver(bool rewind, os::ProcessEntry32W* out) {
  if (rewind) cursor_ = 0;
  if (cursor_ == entries_.size() && !listed_) ListProcesses();
  while (cursor_ < entries_.size()) {
    Entry& e = entries_[cursor_++];
    if (e.state == State::Unread) Name(e);
    if (e.state == State::Gone) continue;
    out->cntUsage = 0;
    out->th32ProcessID = e.pid;
    out->th32DefaultHeapID = 0;
    out->th32ModuleID = 0;
    // Thread count and parent are not read: no row shows them.
    out->cntThreads = 0;
    out->th32ParentProcessID = 0;
    out->pcPriClassBase = 0;
    out->dwFlags = 0;
    std::memcpy(out->szExeFile, names_.data() + e.nameOffset, e.nameLength * sizeof(char16_t));
    out->szExeFile[e.nameLength] = u'\0';
    return true;
  }
  return false;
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
