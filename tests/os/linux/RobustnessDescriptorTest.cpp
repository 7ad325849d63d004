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
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Columns.h"
#include "core/EnumerateConnections.h"
#include "core/InOrder.h"
#include "core/Refresh.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/RobustnessSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/UniqueFd.h"
#include "os/linux/packages/DpkgSource.h"
#include "os/linux/packages/PackageSourceTestSupport.h"
#include "os/linux/packages/PacmanSource.h"
#include "os/linux/packages/PacmanTestDatabase.h"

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

std::optional<PlainList::Row> UdpRow(const PlainList& list, std::uint16_t port) {
  for (const PlainList::Row& row : list.Rows()) {
    if (row.size() == kColumnCount && row[ColumnOf(Field::Protocol)] == u"UDP" &&
        row[ColumnOf(Field::LocalAddress)] == u"127.0.0.1" &&
        row[ColumnOf(Field::LocalPort)] == Widen(std::to_string(port))) {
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

// A refresh of many rows makes them on several threads, each opening the
// owners of its rows: every one of this process's sockets still shows
// exactly once, with this process, its program and that program's
// description.
TEST(ManyRowsRefreshTest, EveryOwnSocketShowsOnceWithItsProgram) {
  const TempDir database;
  WritePackageDatabase(database.Path());
  ScopedSettings settings;
  settings.Database("dpkg", database.Path());
  std::vector<UniqueFd> sockets;
  std::map<std::pair<std::u16string, std::u16string>, int> seen;  // protocol, port -> rows
  for (int i = 0; i < 700; ++i) {
    const bool tcp = i % 4 == 0;
    std::uint16_t port = 0;
    sockets.push_back(LoopbackSocket(tcp ? SOCK_STREAM : SOCK_DGRAM, &port));
    ASSERT_TRUE(sockets.back().Valid()) << i;
    seen[{tcp ? u"TCP" : u"UDP", Widen(std::to_string(port))}] = 0;
  }
  PlainList list;
  RefreshConnectionList(list);
  ASSERT_GT(list.Rows().size(), 2 * inorder::kBlockRows);
  const std::u16string pid = Widen(std::to_string(::getpid()));
  const std::u16string exe = Widen(std::filesystem::canonical("/proc/self/exe").string());
  for (const PlainList::Row& row : list.Rows()) {
    ASSERT_EQ(row.size(), kColumnCount);
    if (row[ColumnOf(Field::LocalAddress)] != u"127.0.0.1") continue;
    const auto own = seen.find({row[ColumnOf(Field::Protocol)], row[ColumnOf(Field::LocalPort)]});
    if (own == seen.end() || row[ColumnOf(Field::ProcessId)] != pid) continue;
    ++own->second;
    EXPECT_EQ(row[ColumnOf(Field::Executable)], exe);
    EXPECT_EQ(row[ColumnOf(Field::Other)], u"descriptor test / Robust Tester");
  }
  for (const auto& [socket, rows] : seen) {
    EXPECT_EQ(rows, 1) << std::string(socket.first.begin(), socket.first.end()) << " port "
                       << std::string(socket.second.begin(), socket.second.end());
  }
}

class DescriptorExhaustionTest : public ::testing::TestWithParam<int> {};

TEST_P(DescriptorExhaustionTest, RefreshCompletesAndTheNextOneIsWhole) {
  const int freeDescriptors = GetParam();
  const TempDir database;
  WritePackageDatabase(database.Path());
  ScopedSettings settings;
  settings.Database("dpkg", database.Path());
  std::uint16_t tcpPort = 0;
  std::uint16_t udpPort = 0;
  const UniqueFd tcp = LoopbackSocket(SOCK_STREAM, &tcpPort);
  const UniqueFd udp = LoopbackSocket(SOCK_DGRAM, &udpPort);
  ASSERT_TRUE(tcp.Valid() && udp.Valid());

  PlainList before;
  RefreshConnectionList(before);
  const auto tcpBefore = ListenerRow(before, tcpPort);
  const auto udpBefore = UdpRow(before, udpPort);
  ASSERT_TRUE(tcpBefore && udpBefore);
  ASSERT_EQ((*tcpBefore)[ColumnOf(Field::ProcessId)], Widen(std::to_string(::getpid())));
  ASSERT_EQ((*tcpBefore)[ColumnOf(Field::Other)], u"descriptor test / Robust Tester");

  // The package database changes just before descriptors run short, so the
  // refresh below is the first to look at the new one; the changed list has
  // to be read again, which needs a descriptor beside the info directory's.
  WriteFile(database.Path() + "/status",
            ReadFile(database.Path() + "/status") + "Package: other\n\n");
  const std::string list = database.Path() + "/info/vantro-robustness.list";
  WriteFile(list + ".new", ReadFile(list) + "/usr/share/doc/vantro-robustness\n");
  std::filesystem::rename(list + ".new", list);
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

    PlainList during;
    RefreshConnectionList(during);
    for (const PlainList::Row& row : during.Rows()) {
      ASSERT_EQ(row.size(), kColumnCount);
      for (const std::u16string& t : row) EXPECT_TRUE(IsValidUtf16(t));
    }
    // The refresh leaves the table as full as it found it.
    UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(probe.Valid(), freeDescriptors > 0);
  }
  EXPECT_EQ(linuxos::CountOpenDescriptors(), openBefore);

  PlainList after;
  RefreshConnectionList(after);
  EXPECT_EQ(ListenerRow(after, tcpPort), tcpBefore);
  EXPECT_EQ(UdpRow(after, udpPort), udpBefore);
}

INSTANTIATE_TEST_SUITE_P(FreeDescriptors, DescriptorExhaustionTest,
                         ::testing::Values(0, 1, 2, 3, 4, 6));

// Runs `read` with the descriptor table full but for `free` descriptors.
template <typename Fn>
void WithFreeDescriptors(int free, Fn read) {
  const int openBefore = linuxos::CountOpenDescriptors();
  const DescriptorLimit limit(static_cast<rlim_t>(openBefore + 16));
  ASSERT_TRUE(limit.Ok());
  std::vector<UniqueFd> filler;
  for (UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); fd.Valid();
       fd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC))) {
    filler.push_back(std::move(fd));
  }
  for (int i = 0; i < free && !filler.empty(); ++i) filler.pop_back();
  read();
}

// The package database read while descriptors run short: the answers known
// before stay, and the next check after the shortage reads it all.
TEST(DescriptorShortageTest, APackageReadShortOfDescriptorsKeepsWhatWasKnown) {
#ifdef __SANITIZE_ADDRESS__
  // UBSan's vptr check makes a pipe for every shared_ptr it looks at, and
  // its reports are matched to their suppressions by reading the binary:
  // with no descriptor left, a live index is reported. The source-level
  // case below runs under the sanitizers.
  GTEST_SKIP() << "the sanitizers need descriptors of their own at every index lookup";
#endif
  const TempDir database;
  const TempDir store;
  WritePackageDatabase(database.Path());
  ScopedSettings settings;
  settings.Database("dpkg", database.Path()).IndexStore(store.Path());
  ForgetPackageIndex();
  const std::u16string self = Widen(std::filesystem::canonical("/proc/self/exe").string());
  ASSERT_EQ(GetFileDescription(self), u"descriptor test / Robust Tester");

  // 0: nothing can be opened; 1: the info directory takes the last one and
  // the changed list cannot be opened.
  for (const int freeDescriptors : {0, 1}) {
    SCOPED_TRACE(freeDescriptors);
    const std::string addedPath =
        "/usr/share/doc/vantro-robustness/" + std::to_string(freeDescriptors);
    const std::u16string added = Widen(addedPath);
    const std::string list = database.Path() + "/info/vantro-robustness.list";
    WriteFile(list + ".new", ReadFile(list) + addedPath + "\n");
    std::filesystem::rename(list + ".new", list);
    // A new entry in info/ moves its time stamp; make sure it moved.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10 + freeDescriptors, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (database.Path() + "/info").c_str(), times, 0), 0);
    RecheckPackageIndex();
    std::u16string during;
    std::u16string addedDuring;
    WithFreeDescriptors(freeDescriptors, [&] {
      during = GetFileDescription(self);
      addedDuring = GetFileDescription(added);
    });
    EXPECT_EQ(during, u"descriptor test / Robust Tester");
    EXPECT_EQ(addedDuring, u"");
    RecheckPackageIndex();
    EXPECT_EQ(GetFileDescription(self), u"descriptor test / Robust Tester");
    EXPECT_EQ(GetFileDescription(added), u"descriptor test / Robust Tester");
  }
}

// A source that runs short of descriptors part-way says it was not read:
// what it got so far is not the database (a package without its files).
TEST(DescriptorShortageTest, ASourceShortOfDescriptorsSaysItWasNotRead) {
  const TempDir database;
  WritePackageDatabase(database.Path());
  const auto& pacman = PacmanTestDatabase();
  ScopedSettings settings;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<packages::PackageSource>()> make;
    std::string skip;
  };
  const Case cases[] = {
      {"dpkg: the info directory and one list",
       [&] { return std::make_unique<packages::DpkgSource>(database.Path()); }, ""},
      {"pacman: local/ and one entry",
       [&] {
         settings.Database("pacman", pacman.dbPath);
         return packages::MakePacmanSource();
       },
       pacman.dbPath.empty() ? pacman.skip : ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.skip.empty()) {
      std::cout << "skipped: " << c.skip << "\n";
      continue;
    }
    const std::unique_ptr<packages::PackageSource> source = c.make();
    ASSERT_TRUE(ReadSource(*source).read);
    ReadResult shortOf;
    // One left: the database's directory takes it.
    WithFreeDescriptors(1, [&] { shortOf = ReadSource(*source); });
    EXPECT_FALSE(shortOf.read) << shortOf.dump;
    EXPECT_TRUE(ReadSource(*source).read);
  }
}

}  // namespace
}  // namespace linuxos::testing
