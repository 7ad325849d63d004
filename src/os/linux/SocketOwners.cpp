#include "os/linux/SocketOwners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "os/linux/UniqueFd.h"

namespace linuxos {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Takes ownership of fd whether or not fdopendir succeeds.
UniqueDir OpenDir(UniqueFd fd) {
  if (!fd.Valid()) return nullptr;
  DIR* dir = ::fdopendir(fd.Get());
  if (dir == nullptr) return nullptr;
  fd.Release();
  return UniqueDir(dir);
}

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

using OwnerIndex = std::unordered_map<std::uint64_t, std::uint32_t>;
using Clock = std::chrono::steady_clock;

// Records every socket a process holds, keeping the lowest pid per inode.
void ScanProcessFds(int rootFd, std::string_view pidName, std::uint32_t pid, OwnerIndex& owners) {
  std::string path(pidName);
  path += "/fd";
  UniqueDir fds =
      OpenDir(UniqueFd(::openat(rootFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!fds) return;  // not ours to read: its sockets keep pid 0
  const int fdsFd = ::dirfd(fds.get());
  char link[64];
  while (const dirent* entry = ::readdir(fds.get())) {
    if (entry->d_name[0] == '.') continue;
    ssize_t n = ::readlinkat(fdsFd, entry->d_name, link, sizeof link);
    std::uint64_t inode = 0;
    if (n <= 0 || !SocketInode(std::string_view(link, static_cast<std::size_t>(n)), inode)) {
      continue;
    }
    const auto [it, inserted] = owners.try_emplace(inode, pid);
    if (!inserted && pid < it->second) it->second = pid;
  }
}

OwnerIndex ScanOwners(const std::string& procRoot, std::size_t expected) {
  OwnerIndex owners;
  owners.reserve(expected);
  UniqueDir root =
      OpenDir(UniqueFd(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!root) return owners;
  const int rootFd = ::dirfd(root.get());
  while (const dirent* entry = ::readdir(root.get())) {
    std::uint32_t pid = 0;
    if (ParseDecimal(std::string_view(entry->d_name), pid)) {
      ScanProcessFds(rootFd, entry->d_name, pid, owners);
    }
  }
  return owners;
}

// The TCP and UDP tables are read one right after the other, and each needs
// the same walk over every descriptor of every process. The scan made for
// the first is kept for the second, once, and only if it is recent and knows
// every socket of that table: a socket opened since forces a fresh scan.
struct LastScan {
  OwnerIndex owners;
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
    if (r.inode != 0 && last.owners.count(r.inode) == 0) return false;
  }
  return true;
}

}  // namespace

void AssignOwners(std::span<EndpointRecord> records, const std::string& procRoot) {
  LastScan& last = Last();
  const bool reuse = Covers(last, records, procRoot);
  if (!reuse) last = LastScan{ScanOwners(procRoot, records.size() * 2), procRoot, Clock::now(), true};
  for (EndpointRecord& r : records) {
    r.pid = 0;
    if (r.inode == 0) continue;
    const auto it = last.owners.find(r.inode);
    if (it != last.owners.end()) r.pid = it->second;
  }
  if (reuse) last = LastScan{};  // a scan serves two table reads at most
}

}  // namespace linuxos
