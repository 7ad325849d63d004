#include "os/linux/SocketOwners.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>

#include "os/linux/InodeOwners.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/UniqueFd.h"

namespace linuxos {
namespace {

template <typename T>
bool ParseDecimal(std::string_view text, T& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

// "socket:[12345]" -> 12345.
bool SocketInode(std::string_view link, std::uint64_t& inode) {
  constexpr std::string_view kPrefix = "socket:[";
  if (link.size() <= kPrefix.size() + 1 || link.substr(0, kPrefix.size()) != kPrefix ||
      link.back() != ']')
    return false;
  return ParseDecimal(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1), inode);
}

using Clock = std::chrono::steady_clock;

// Records every socket a process holds, keeping the lowest pid per inode.
void ScanProcessFds(int rootFd, std::string_view pidName, std::uint32_t pid, InodeOwners& owners) {
  std::string path(pidName);
  path += "/fd";
  const UniqueFd fds(::openat(rootFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fds.Valid()) return;  // not ours to read: its sockets keep pid 0
  char link[64];
  ForEachDirEntry(fds.Get(), [&](const char* name) {
    const ssize_t n = ::readlinkat(fds.Get(), name, link, sizeof link);
    std::uint64_t inode = 0;
    if (n <= 0 || !SocketInode(std::string_view(link, static_cast<std::size_t>(n)), inode)) {
      return;
    }
    owners.Add(inode, pid);
  });
}

InodeOwners ScanOwners(const std::string& procRoot, std::size_t expected) {
  InodeOwners owners(expected);
  const UniqueFd root(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valid()) return owners;
  ForEachDirEntry(root.Get(), [&](const char* name) {
    std::uint32_t pid = 0;
    if (ParseDecimal(std::string_view(name), pid)) ScanProcessFds(root.Get(), name, pid, owners);
  });
  return owners;
}

// The TCP and UDP tables are read one right after the other, and each needs
// the same walk over every descriptor of every process. The scan made for
// the first is kept for the second, once, and only if it is recent and knows
// every socket of that table: a socket opened since forces a fresh scan.
struct LastScan {
  InodeOwners owners;
  std::string procRoot;
  Clock::time_point at{};
  bool valid = false;
};

constexpr auto kScanLifetime = std::chrono::seconds(1);

LastScan& Last() {
  static LastScan last;
  return last;
}

bool Covers(const LastScan& last, std::span<const EndpointRecord> records,
            const std::string& procRoot) {
  if (!last.valid || last.procRoot != procRoot || Clock::now() - last.at > kScanLifetime) {
    return false;
  }
  for (const EndpointRecord& r : records) {
    if (r.inode != 0 && last.owners.Owner(r.inode) == 0) return false;
  }
  return true;
}

}  // namespace

void AssignOwners(std::span<EndpointRecord> records, const std::string& procRoot) {
  LastScan& last = Last();
  const bool reuse = Covers(last, records, procRoot);
  if (!reuse)
    last = LastScan{ScanOwners(procRoot, records.size()), procRoot, Clock::now(), true};
  for (EndpointRecord& r : records) {
    r.pid = last.owners.Owner(r.inode);
  }
  if (reuse) last = LastScan{};  // a scan serves two table reads at most
}

}  // namespace linuxos
