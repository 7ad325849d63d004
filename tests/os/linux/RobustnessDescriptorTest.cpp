// Descriptor exhaustion: with the descriptor table all but full, a refresh
// completes with fewer details and leaves no descriptor behind; once the
// descriptors are free again the next refresh is whole, package
// descriptions included even if the package database changed meanwhile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Refresh.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/RobustnessSupport.h"
#include "os/linux/UniqueFd.h"

namespace linuxos::testing {
namespace {

// Lowers RLIMIT_NOFILE for the test and restores it on every path.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  [[nodiscard]] bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

UniqueFd LoopbackSocket(int type, std::uint16_t* port) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && ::listen(fd.Get(), 4) != 0) ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return {};
  }
  *port = ntohs(a.sin_port);
  return fd;
}

std::optional<TPlainList::Row> UdpRow(const TPlainList& list, std::uint16_t port) {
  for (const TPlainList::Row& row : list.Rows()) {
    if (row.size() == 9 && row[0] == u"UDP" && row[1] == u"127.0.0.1" &&
        row[2] == Widen(std::to_string(port))) {
      return row;
    }
  }
  return std::nullopt;
}

// A package database listing this test's own executable.
void WritePackageDatabase(const std::string& root) {
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  WriteFile(root + "/status",
            "Package: vantro-robustness\nStatus: install ok installed\nArchitecture: amd64\n"
            "Maintainer: Robust Tester <robust@example.org>\nDescription: descriptor test\n"
            " long text\n\n");
  WriteFile(root + "/info/vantro-robustness.list", "/.\n" + self + "\n");
}

class DescriptorExhaustionTest : public ::testing::TestWithParam<int> {};

TEST_P(DescriptorExhaustionTest, RefreshCompletesAndTheNextOneIsWhole) {
  const int freeDescriptors = GetParam();
  const TempDir database;
  WritePackageDatabase(database.Path());
  SetDpkgRoot(database.Path());
  std::uint16_t tcpPort = 0;
  std::uint16_t udpPort = 0;
  const UniqueFd tcp = LoopbackSocket(SOCK_STREAM, &tcpPort);
  const UniqueFd udp = LoopbackSocket(SOCK_DGRAM, &udpPort);
  ASSERT_TRUE(tcp.Valid() && udp.Valid());

  TPlainList before;
  RefreshConnectionList(before);
  const auto tcpBefore = ListenerRow(before, tcpPort);
  const auto udpBefore = UdpRow(before, udpPort);
  ASSERT_TRUE(tcpBefore && udpBefore);
  ASSERT_EQ((*tcpBefore)[6], Widen(std::to_string(::getpid())));
  ASSERT_EQ((*tcpBefore)[8], u"descriptor test / Robust Tester");

  // The package database changes just before descriptors run short, so the
  // refresh below is the first to look at the new one.
  WriteFile(database.Path() + "/status",
            ReadFile(database.Path() + "/status") + "Package: other\n\n");
  RecheckPackageIndex();
  const int openBefore = linuxos::CountOpenDescriptors();
  ASSERT_GT(openBefore, 0);
  {
    const DescriptorLimit limit(static_cast<rlim_t>(openBefore + 64));
    ASSERT_TRUE(limit.Ok());
    std::vector<UniqueFd> filler;
    for (;;) {
      UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!fd.Valid()) {
        ASSERT_EQ(errno, EMFILE);
        break;
      }
      filler.push_back(std::move(fd));
    }
    for (int i = 0; i < freeDescriptors && !filler.empty(); ++i) filler.pop_back();

    TPlainList during;
    RefreshConnectionList(during);
    for (const TPlainList::Row& row : during.Rows()) {
      ASSERT_EQ(row.size(), 9u);
      for (const std::u16string& t : row) EXPECT_TRUE(IsValidUtf16(t));
    }
    // The refresh leaves the table as full as it found it.
    UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(probe.Valid(), freeDescriptors > 0);
  }
  EXPECT_EQ(linuxos::CountOpenDescriptors(), openBefore);

  TPlainList after;
  RefreshConnectionList(after);
  EXPECT_EQ(ListenerRow(after, tcpPort), tcpBefore);
  EXPECT_EQ(UdpRow(after, udpPort), udpBefore);
  SetDpkgRoot("/var/lib/dpkg");
}

INSTANTIATE_TEST_SUITE_P(FreeDescriptors, DescriptorExhaustionTest,
                         ::testing::Values(0, 1, 2, 3, 4, 6));

}  // namespace
}  // namespace linuxos::testing
