#include "os/linux/SocketOwners.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/linux/Beside.h"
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

// A process the scan found holding a listed socket: its start time, and
// the exe link of that very process held open, when one could be.
struct Holder {
  std::uint64_t startTime = kUnknownStartTime;
  UniqueFd exeLink;
};

// What the latest scan learnt: the owners of the sockets it was made for,
// the processes holding them, and the /proc it read.
struct LastScan {
  InodeOwners owners;
  std::unordered_map<std::uint32_t, Holder> holders;
  std::string procRoot;
  Clock::time_point at{};
  std::size_t linksLeft = 0;  // exe links this scan may still hold open
  bool valid = false;
  bool shared = false;  // already served a second read
};

// Exe links held per scan. A refresh opens its owners once per row, and a
// held link makes that one readlink without a path walk; a machine with
// more owners than this reads the rest by path. Kept well below the
// descriptor limit, which the window shares with everything else it opens.
constexpr std::size_t kMostHeldLinks = 256;

std::size_t LinksToHold(int rootFd) {
  // Only a proc file system's link follows the process: a link of another
  // tree (a test's fixture) would keep the target it had when opened.
  struct statfs fs {};
  if (::fstatfs(rootFd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return 0;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return std::min<std::size_t>(kMostHeldLinks, static_cast<std::size_t>(limit.rlim_cur / 8));
}

LastScan& Last() {
  static LastScan last;
  return last;
}

// The holders one scanning thread found, and the exe links all threads
// may still open between them.
struct ScanShare {
  std::unordered_map<std::uint32_t, Holder> holders;
  std::atomic<std::size_t>* linksLeft = nullptr;
};

bool TakeLink(std::atomic<std::size_t>& left) {
  std::size_t n = left.load(std::memory_order_relaxed);
  while (n > 0 && !left.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
  return n > 0;
}

// Claims every listed socket a process holds, and reads the start time of
// a process that holds any and holds its exe link. The fd directory is
// opened first: for another user's process it cannot be, and that one call
// is all such a process costs. The stat file and the link are reached
// through the fd directory's parent, which is the directory of the same
// process even if its pid has been given to another one meanwhile.
void ScanProcess(int rootFd, std::uint32_t pid, InodeOwners& owners, ScanShare& share) {
  char fdPath[32];
  if (std::snprintf(fdPath, sizeof fdPath, "%u/fd", pid) >= static_cast<int>(sizeof fdPath)) {
    return;
  }
  const UniqueFd fds(::openat(rootFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fds.Valid()) return;  // not ours to read: its sockets keep pid 0
  char link[64];
  bool holdsListed = false;
  ForEachDirEntry(fds.Get(), [&](const char* name) {
    const ssize_t n = ::readlinkat(fds.Get(), name, link, sizeof link);
    std::uint64_t inode = 0;
    if (n <= 0 || !SocketInode(std::string_view(link, static_cast<std::size_t>(n)), inode)) {
      return;
    }
    holdsListed = owners.Claim(inode, pid) || holdsListed;
  });
  if (!holdsListed) return;
  // A process that ended since its descriptors were read keeps its claims
  // (the sockets were its), but no start time vouches for the pid any more:
  // a process given that pid later is not taken for it.
  const UniqueFd dir(::openat(fds.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::optional<std::string> stat =
      dir.Valid() ? ReadProcFileAt(dir.Get(), "stat") : std::nullopt;
  const std::optional<StatFields> fields = stat ? ParseStat(*stat) : std::nullopt;
  Holder& holder = share.holders[pid];
  holder.startTime = fields ? fields->startTime : kUnknownStartTime;
  if (fields && TakeLink(*share.linksLeft)) {
    holder.exeLink = UniqueFd(::openat(dir.Get(), "exe", O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!holder.exeLink.Valid()) share.linksLeft->fetch_add(1, std::memory_order_relaxed);
  }
}

// Scanning threads, the calling one included. Reading a process's
// descriptors is system calls against that process alone, so processes
// scanned side by side take a fraction of the time on a machine with
// thousands of sockets. A thread costs some tens of microseconds to start:
// a few processes are scanned by the caller alone.
constexpr std::size_t kMostScanThreads = 4;
constexpr std::size_t kProcessesPerThread = 64;

std::size_t ScanThreads(std::size_t processes) {
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(processes / kProcessesPerThread, 1,
                                 std::min(cores, kMostScanThreads));
}

// Scans the processes with `threads` threads, each taking the next one not
// yet taken, and gathers what they found in `last`.
void ScanAll(int rootFd, const std::vector<std::uint32_t>& pids, std::size_t threads,
             LastScan& last) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> linksLeft{last.linksLeft};
  std::vector<ScanShare> shares(threads);
  const auto work = [&](std::size_t t) {
    shares[t].linksLeft = &linksLeft;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pids.size();) {
      ScanProcess(rootFd, pids[i], last.owners, shares[t]);
    }
  };
  {
    std::vector<std::unique_ptr<Beside>> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
      helpers.push_back(std::make_unique<Beside>([&work, t] { work(t); }));
    }
    work(0);
    for (const std::unique_ptr<Beside>& helper : helpers) helper->Join();
  }
  last.linksLeft = linksLeft.load();
  for (ScanShare& share : shares) last.holders.merge(share.holders);
}

void (*&AfterScan())() {
  static void (*hook)() = nullptr;
  return hook;
}

std::uint64_t& ScanCount() {
  static std::uint64_t count = 0;
  return count;
}

void ScanOwners(const std::string& procRoot, InodeOwners owners) {
  ++ScanCount();
  LastScan& last = Last();
  last = LastScan{std::move(owners), {}, procRoot, {}, 0, true, false};
  const UniqueFd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.Valid()) {
    last.linksLeft = LinksToHold(root.Get());
    std::vector<std::uint32_t> pids;
    ForEachDirEntry(root.Get(), [&](const char* name) {
      std::uint32_t pid = 0;
      if (ParseDecimal(std::string_view(name), pid)) pids.push_back(pid);
    });
    ScanAll(root.Get(), pids, ScanThreads(pids.size()), last);
  }
  last.at = Clock::now();
  if (AfterScan() != nullptr) AfterScan()();
}

// The TCP and UDP tables are read one right after the other. The scan made
// for the first, which also entered the sockets the other table listed just
// before it, serves the second once, if it is recent and knew every socket
// of that table. Only a socket opened since forces a fresh scan.
constexpr auto kScanLifetime = std::chrono::seconds(1);

bool Covers(const LastScan& last, std::initializer_list<std::vector<EndpointRecord>*> tables,
            const std::string& procRoot) {
  if (!last.valid || last.shared || last.procRoot != procRoot ||
      Clock::now() - last.at > kScanLifetime) {
    return false;
  }
  for (const std::vector<EndpointRecord>* records : tables) {
    for (const EndpointRecord& r : *records) {
      if (r.inode != 0 && !last.owners.Contains(r.inode)) return false;
    }
  }
  return true;
}

}  // namespace

void AssignOwners(std::initializer_list<std::vector<EndpointRecord>*> tables,
                  const std::string& procRoot) {
  LastScan& last = Last();
  // Entering the sockets finds the ones a read listed twice. Rows without
  // an inode (TIME_WAIT) have nothing to compare: all are kept.
  const auto dropRepeats = [&](auto&& isNew) {
    for (std::vector<EndpointRecord>* records : tables) {
      std::erase_if(*records,
                    [&](const EndpointRecord& r) { return r.inode != 0 && !isNew(r.inode); });
    }
  };
  if (Covers(last, tables, procRoot)) {
    last.shared = true;
    dropRepeats([&](std::uint64_t inode) { return last.owners.Relist(inode); });
  } else {
    std::size_t expected = 0;
    for (const std::vector<EndpointRecord>* records : tables) expected += records->size();
    InodeOwners listed(expected);
    dropRepeats([&](std::uint64_t inode) { return listed.Enter(inode); });
    ScanOwners(procRoot, std::move(listed));
  }
  for (std::vector<EndpointRecord>* records : tables) {
    for (EndpointRecord& r : *records) r.pid = last.owners.Owner(r.inode);
  }
}

void EndScanSharing() { Last().shared = true; }

std::uint64_t OwnerScanCount() { return ScanCount(); }

void SetAfterScanHook(void (*hook)()) { AfterScan() = hook; }

std::optional<std::uint64_t> ScannedStartTime(std::uint32_t pid) {
  const LastScan& last = Last();
  if (!last.valid || last.procRoot != ProcRoot()) return std::nullopt;
  const auto found = last.holders.find(pid);
  if (found == last.holders.end()) return std::nullopt;
  return found->second.startTime;
}

void ReleaseExeLinks() {
  for (auto& [pid, holder] : Last().holders) holder.exeLink.Reset();
}

int ScannedExeLink(std::uint32_t pid) {
  const LastScan& last = Last();
  if (!last.valid || last.procRoot != ProcRoot()) return -1;
  const auto found = last.holders.find(pid);
  return found == last.holders.end() ? -1 : found->second.exeLink.Get();
}

}  // namespace linuxos
