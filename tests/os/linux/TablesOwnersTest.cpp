// The socket-owner scan on a fixture proc root (NNN/fd/ symlinks made here),
// and the index it fills.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "os/linux/InodeOwners.h"
#include "os/linux/SocketOwners.h"

namespace {

namespace fs = std::filesystem;
using linuxos::EndpointRecord;

class OwnerScan : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantro-owners-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    for (const fs::path& locked : locked_) fs::permissions(locked, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  // <root>/<dir>/fd/<fd> -> target
  void Link(const std::string& dir, int fd, const std::string& target) {
    fs::create_directories(root_ / dir / "fd");
    fs::create_symlink(target, root_ / dir / "fd" / std::to_string(fd));
  }
  void Lock(const std::string& dir) {
    fs::permissions(root_ / dir / "fd", fs::perms::none);
    locked_.push_back(root_ / dir / "fd");
  }
  std::vector<std::uint32_t> Owners(const std::vector<std::uint64_t>& inodes) {
    std::vector<EndpointRecord> records;
    for (std::uint64_t inode : inodes) records.push_back(EndpointRecord{2, 0, 0, 0, 0, 999, inode});
    linuxos::AssignOwners({&records}, root_.string());
    std::vector<std::uint32_t> pids;
    for (const auto& r : records) pids.push_back(r.pid);
    return pids;
  }

  fs::path root_;
  std::vector<fs::path> locked_;
};

TEST_F(OwnerScan, JoinsInodesToTheLowestHoldingPid) {
  // Created highest pid first, so directory order does not decide.
  Link("300", 4, "socket:[123]");
  Link("7", 5, "socket:[123]");
  Link("40", 3, "socket:[123]");
  Link("300", 6, "socket:[456]");
  EXPECT_EQ(Owners({123, 456}), (std::vector<std::uint32_t>{7, 300}));
}

// Both tables of a refresh are joined by one scan; a socket a dump listed
// twice keeps its first row, while rows without an inode are all kept.
TEST_F(OwnerScan, OneScanServesBothTablesAndDropsRepeatedSockets) {
  Link("10", 3, "socket:[1]");
  Link("20", 3, "socket:[2]");
  Link("20", 4, "socket:[3]");
  const auto record = [](std::uint64_t inode, std::uint32_t port) {
    return EndpointRecord{2, 0, port, 0, 0, 999, inode};
  };
  std::vector<EndpointRecord> tcp{record(1, 1), record(0, 2), record(2, 3), record(1, 4),
                                  record(0, 5)};
  std::vector<EndpointRecord> udp{record(3, 6), record(3, 7), record(4, 8)};
  const std::uint64_t before = linuxos::OwnerScanCount();
  linuxos::AssignOwners({&tcp, &udp}, root_.string());
  EXPECT_EQ(linuxos::OwnerScanCount() - before, 1u);
  const auto ports = [](const std::vector<EndpointRecord>& records) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const EndpointRecord& r : records) out.emplace_back(r.localPort, r.pid);
    return out;
  };
  using Rows = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(ports(tcp), (Rows{{1, 10}, {2, 0}, {3, 20}, {5, 0}}));
  EXPECT_EQ(ports(udp), (Rows{{6, 20}, {8, 0}}));
  // The UDP read that follows shares the scan, and drops its repeats too.
  std::vector<EndpointRecord> udpAgain{record(3, 9), record(4, 10), record(3, 11)};
  linuxos::AssignOwners({&udpAgain}, root_.string());
  EXPECT_EQ(linuxos::OwnerScanCount() - before, 1u);
  EXPECT_EQ(ports(udpAgain), (Rows{{9, 20}, {10, 0}}));
}

TEST_F(OwnerScan, ASecondReadSharesTheScanOnlyWhenItKnowsEverySocket) {
  Link("10", 3, "socket:[1]");
  EXPECT_EQ(Owners({1}), (std::vector<std::uint32_t>{10}));
  // A socket that appeared after the first scan forces a scan of its own.
  Link("20", 3, "socket:[2]");
  EXPECT_EQ(Owners({1, 2}), (std::vector<std::uint32_t>{10, 20}));
  // The next read may share that scan, but a scan serves two reads at most.
  fs::remove(root_ / "10" / "fd" / "3");
  Link("30", 3, "socket:[1]");
  EXPECT_EQ(Owners({1}), (std::vector<std::uint32_t>{10}));
  EXPECT_EQ(Owners({1}), (std::vector<std::uint32_t>{30}));
}

TEST_F(OwnerScan, InodeZeroAndUnheldInodesGetPidZero) {
  Link("12", 3, "socket:[0]");
  Link("12", 4, "socket:[77]");
  EXPECT_EQ(Owners({0, 555, 77}), (std::vector<std::uint32_t>{0, 0, 12}));
}

TEST_F(OwnerScan, IgnoresNonNumericDirsAndLinksThatAreNotSockets) {
  Link("self", 3, "socket:[123]");
  Link("42abc", 3, "socket:[123]");
  Link("net", 3, "socket:[123]");
  Link("50", 3, "pipe:[123]");
  Link("51", 3, "socket:[123");
  Link("52", 3, "socket:[12x3]");
  Link("53", 3, "socket:[]");
  Link("54", 3, "/tmp/socket:[123]");
  Link("55", 3, "socket:[99999999999999999999999]");
  Link("60", 3, "socket:[124]");
  EXPECT_EQ(Owners({123, 124}), (std::vector<std::uint32_t>{0, 60}));
}

TEST_F(OwnerScan, UnreadableFdDirLeavesItsSocketsWithPidZero) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a mode-000 directory anyway";
  Link("20", 3, "socket:[321]");
  Link("21", 3, "socket:[654]");
  Link("22", 3, "socket:[654]");
  Lock("20");
  Lock("21");
  EXPECT_EQ(Owners({321, 654}), (std::vector<std::uint32_t>{0, 22}));
}

// A machine with many processes is scanned by several threads at once: every
// socket still goes to its lowest holder, whichever thread met it first,
// and a socket held by processes on either side of the split is no
// exception.
TEST_F(OwnerScan, ManyProcessesScannedSideBySideGiveTheLowestHolders) {
  std::mt19937 random(7);
  std::map<std::uint64_t, std::uint32_t> lowest;
  for (std::uint32_t pid = 1000; pid < 1600; ++pid) {
    for (int fd = 3; fd < 8; ++fd) {
      const std::uint64_t inode = 1 + random() % 800;  // most sockets have several holders
      Link(std::to_string(pid), fd, "socket:[" + std::to_string(inode) + "]");
      const auto [at, added] = lowest.try_emplace(inode, pid);
      if (!added && pid < at->second) at->second = pid;
    }
  }
  std::vector<std::uint64_t> inodes;
  std::vector<std::uint32_t> expected;
  for (std::uint64_t inode = 1; inode <= 900; ++inode) {
    inodes.push_back(inode);
    const auto found = lowest.find(inode);
    expected.push_back(found == lowest.end() ? 0 : found->second);
  }
  EXPECT_EQ(Owners(inodes), expected);
}

TEST_F(OwnerScan, MissingRootGivesPidZeroEverywhere) {
  std::vector<EndpointRecord> records{EndpointRecord{2, 0, 0, 0, 0, 999, 123}};
  linuxos::AssignOwners({&records}, (root_ / "absent").string());
  EXPECT_EQ(records[0].pid, 0u);
}

}  // namespace

namespace {

// The index the scan fills, against a plain map: consecutive inodes (as the
// kernel hands them out) and scattered ones, entered across several
// doublings of the table, then claimed by several pids in any order, and by
// holders of sockets never entered, which must not be kept.
TEST(InodeOwnersTest, KeepsTheLowestClaimOfEveryEnteredInodeThroughGrowth) {
  for (const std::size_t expected : {std::size_t{0}, std::size_t{10}, std::size_t{50000}}) {
    SCOPED_TRACE(expected);
    linuxos::InodeOwners owners(expected);
    std::map<std::uint64_t, std::uint32_t> reference;
    std::mt19937_64 random(expected + 1);
    std::vector<std::uint64_t> inodes;
    for (std::uint64_t i = 0; i < 40000; ++i) {
      const std::uint64_t inode = i % 2 == 0 ? 1000000 + i / 2 : random() | 1;
      ASSERT_EQ(owners.Enter(inode), reference.try_emplace(inode, 0).second) << inode;
      inodes.push_back(inode);
    }
    ASSERT_EQ(owners.Size(), reference.size());
    for (const std::uint64_t inode : inodes) {
      for (int holder = 0; holder < 3; ++holder) {
        const auto pid = static_cast<std::uint32_t>(1 + random() % 4000000);
        owners.Claim(inode, pid);
        std::uint32_t& lowest = reference[inode];
        if (lowest == 0 || pid < lowest) lowest = pid;
        owners.Claim(inode + 5000000000ULL, pid);  // a socket no table listed
      }
    }
    ASSERT_EQ(owners.Size(), reference.size());
    for (const auto& [inode, pid] : reference) ASSERT_EQ(owners.Owner(inode), pid) << inode;
    EXPECT_EQ(owners.Owner(5001000000ULL), 0u);
    EXPECT_EQ(owners.Owner(0), 0u);
  }
  // Threads claiming the same few sockets at once, each with falling pids
  // of its own: the lowest claim of all is kept, none is lost to a write
  // of another thread that had read the slot before it.
  constexpr std::uint64_t kShared = 16;
  constexpr std::uint32_t kThreads = 4;
  constexpr std::uint32_t kClaims = 400000;
  const auto pidOf = [](std::uint32_t t, std::uint32_t i) { return 10000000 - i * 4 - t; };
  linuxos::InodeOwners shared(kShared);
  for (std::uint64_t inode = 1; inode <= kShared; ++inode) ASSERT_TRUE(shared.Enter(inode));
  {
    std::vector<std::jthread> claimers;
    for (std::uint32_t t = 0; t < kThreads; ++t) {
      claimers.emplace_back([&, t] {
        for (std::uint32_t i = 0; i < kClaims; ++i) shared.Claim(1 + i % kShared, pidOf(t, i));
      });
    }
  }
  std::map<std::uint64_t, std::uint32_t> lowestShared;
  for (std::uint32_t t = 0; t < kThreads; ++t) {
    for (std::uint32_t i = 0; i < kClaims; ++i) {
      const auto [at, added] = lowestShared.try_emplace(1 + i % kShared, pidOf(t, i));
      if (!added && pidOf(t, i) < at->second) at->second = pidOf(t, i);
    }
  }
  for (const auto& [inode, pid] : lowestShared) EXPECT_EQ(shared.Owner(inode), pid) << inode;
  linuxos::InodeOwners relisted(0);
  ASSERT_TRUE(relisted.Enter(8));
  EXPECT_TRUE(relisted.Relist(8));
  EXPECT_FALSE(relisted.Relist(8));  // the later read listed it twice
  EXPECT_FALSE(relisted.Relist(9));  // never entered
  linuxos::InodeOwners odd;
  EXPECT_FALSE(odd.Enter(0));  // inode 0 marks a free slot
  EXPECT_TRUE(odd.Enter(5));
  EXPECT_FALSE(odd.Enter(5));
  odd.Claim(5, 0);  // pid 0 is nobody
  EXPECT_EQ(odd.Size(), 1u);
  EXPECT_EQ(odd.Owner(5), 0u);
}

}  // namespace
