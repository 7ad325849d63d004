#include "os/linux/SocketOwners.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// Claims every listed socket a process holds, and reads the start time of
// a process that holds any and holds its exe link. The fd directory is
// opened first: for another user's process it cannot be, and that one call
// is all such a process costs. The stat file and the link are reached
// through the fd directory's parent, which is the directory of the same
// process even if its pid has been given to another one meanwhile.
void ScanProcess(int rootFd, const char* pidName, std::uint32_t pid, InodeOwners& owners,
                 LastScan& scan) {
  char fdPath[32];
  if (std::snprintf(fdPath, sizeof fdPath, "%s/fd", pidName) >= static_cast<int>(sizeof fdPath)) {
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
  Holder& holder = scan.holders[pid];
  holder.startTime = fields ? fields->startTime : kUnknownStartTime;
  if (fields && scan.linksLeft > 0) {
    holder.exeLink = UniqueFd(::openat(dir.Get(), "exe", O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (holder.exeLink.Valid()) --scan.linksLeft;
  }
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
    ForEachDirEntry(root.Get(), [&](const char* name) {
      std::uint32_t pid = 0;
      if (ParseDecimal(std::string_view(name), pid)) {
        ScanProcess(root.Get(), name, pid, last.owners, last);
      }
    });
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
