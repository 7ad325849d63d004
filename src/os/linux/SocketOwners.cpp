#include "os/linux/SocketOwners.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "os/linux/InodeOwners.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/Parse.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/UniqueFd.h"

namespace linuxos {
namespace {

// "socket:[12345]" -> 12345.
bool SocketInode(std::string_view link, std::uint64_t& inode) {
  constexpr std::string_view kPrefix = "socket:[";
  if (link.size() <= kPrefix.size() + 1 || link.substr(0, kPrefix.size()) != kPrefix ||
      link.back() != ']')
    return false;
  return ParseDecimal(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1), inode);
}

using Clock = std::chrono::steady_clock;

struct Scan {
  InodeOwners owners;
  // Start times of the processes found holding sockets.
  std::unordered_map<std::uint32_t, std::uint64_t> startTimes;
};

// Records every socket a process holds, keeping the lowest pid per inode,
// and the start time of a process that holds any. Both are read through one
// descriptor of the process's directory, so they describe the same process
// even if its pid is given to another one meanwhile.
void ScanProcess(int rootFd, const char* pidName, std::uint32_t pid, Scan& scan) {
  const UniqueFd dir(::openat(rootFd, pidName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return;
  const UniqueFd fds(::openat(dir.Get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fds.Valid()) return;  // not ours to read: its sockets keep pid 0
  char link[64];
  bool holdsSockets = false;
  ForEachDirEntry(fds.Get(), [&](const char* name) {
    const ssize_t n = ::readlinkat(fds.Get(), name, link, sizeof link);
    std::uint64_t inode = 0;
    if (n <= 0 || !SocketInode(std::string_view(link, static_cast<std::size_t>(n)), inode)) {
      return;
    }
    scan.owners.Add(inode, pid);
    holdsSockets = true;
  });
  if (!holdsSockets) return;
  const std::optional<std::string> stat = ReadProcFileAt(dir.Get(), "stat");
  const std::optional<StatFields> fields = stat ? ParseStat(*stat) : std::nullopt;
  if (fields) scan.startTimes[pid] = fields->startTime;
}

void (*&AfterScan())() {
  static void (*hook)() = nullptr;
  return hook;
}

std::uint64_t& ScanCount() {
  static std::uint64_t count = 0;
  return count;
}

Scan ScanOwners(const std::string& procRoot, std::size_t expected) {
  ++ScanCount();
  Scan scan{InodeOwners(expected), {}};
  const UniqueFd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valid()) return scan;
  ForEachDirEntry(root.Get(), [&](const char* name) {
    std::uint32_t pid = 0;
    if (ParseDecimal(std::string_view(name), pid)) ScanProcess(root.Get(), name, pid, scan);
  });
  return scan;
}

// The TCP and UDP tables are read one right after the other, and each needs
// the same walk over every descriptor of every process. The scan made for
// the first is kept for the second, once, if it is recent and accounts for
// every socket of that table: found its holder, or saw the socket exist
// before the scan began (another user's, which no scan of ours can place).
// Only a socket opened since forces a fresh scan.
struct LastScan {
  Scan scan;
  InodeOwners existedBefore;
  std::string procRoot;
  Clock::time_point at{};
  bool valid = false;
  bool shared = false;  // already served a second read
};

constexpr auto kScanLifetime = std::chrono::seconds(1);

LastScan& Last() {
  static LastScan last;
  return last;
}

bool Covers(const LastScan& last, std::span<const EndpointRecord> records,
            const std::string& procRoot) {
  if (!last.valid || last.shared || last.procRoot != procRoot ||
      Clock::now() - last.at > kScanLifetime) {
    return false;
  }
  for (const EndpointRecord& r : records) {
    if (r.inode != 0 && last.scan.owners.Owner(r.inode) == 0 &&
        last.existedBefore.Owner(r.inode) == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

void AssignOwners(std::span<EndpointRecord> records, const std::string& procRoot,
                  std::span<const EndpointRecord> existing) {
  LastScan& last = Last();
  const bool reuse = Covers(last, records, procRoot);
  if (!reuse) {
    InodeOwners existedBefore(existing.size());
    for (const EndpointRecord& r : existing) existedBefore.Add(r.inode, 1);  // any pid marks it
    last = LastScan{ScanOwners(procRoot, records.size() + existing.size()),
                    std::move(existedBefore),
                    procRoot,
                    Clock::now(),
                    true,
                    false};
    if (AfterScan() != nullptr) AfterScan()();
  }
  for (EndpointRecord& r : records) {
    r.pid = last.scan.owners.Owner(r.inode);
  }
  // A scan serves two table reads at most; its start times stay for the
  // process lookups that follow.
  if (reuse) last.shared = true;
}

std::uint64_t OwnerScanCount() { return ScanCount(); }

void SetAfterScanHook(void (*hook)()) { AfterScan() = hook; }

std::optional<std::uint64_t> ScannedStartTime(std::uint32_t pid) {
  const LastScan& last = Last();
  if (!last.valid || last.procRoot != ProcRoot()) return std::nullopt;
  const auto found = last.scan.startTimes.find(pid);
  if (found == last.scan.startTimes.end()) return std::nullopt;
  return found->second;
}

}  // namespace linuxos
