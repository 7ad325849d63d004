// The kept package index must be harmless: it makes directories only in
// directories of the effective user, never waits on what lies at its name,
// and root does not keep it in another user's home. Cases that need other
// owners run as root, and again as uid 65534 in a child where it matters.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/EnumerateConnections.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/DpkgSource.h"
#include "os/linux/packages/DpkgTestSupport.h"
#include "os/linux/packages/IndexStore.h"
#include "os/linux/packages/PackageIndex.h"
#include "text/Utf.h"

namespace {

namespace fs = std::filesystem;
using linuxos::packages::PackageIndex;
using linuxos::testing::RunInChild;
using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

constexpr uid_t kNobody = 65534;

class DpkgStoreSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    ASSERT_EQ(::chmod(tmp_.Path().c_str(), 0755), 0);
    WriteFile(Db() + "/status",
              "Package: hello\nStatus: install ok installed\nMaintainer: Jane Doe\n"
              "Description: greets the world\n");
    WriteFile(Db() + "/info/hello.list", tmp_.Path() + "/bin/hello\n");
    index_ = PackageIndex::Build(Db(), "s");
    ASSERT_TRUE(index_);
  }
  [[nodiscard]] std::string Db() const { return tmp_.Path() + "/db"; }
  // A directory of `owner`, mode `mode`.
  [[nodiscard]] std::string DirOf(const std::string& name, uid_t owner, mode_t mode) const {
    const std::string dir = tmp_.Path() + "/" + name;
    fs::create_directories(dir);
    EXPECT_EQ(::chown(dir.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
    return dir;
  }
  static bool Empty(const std::string& dir) { return fs::is_empty(dir); }

  TempDir tmp_;
  std::optional<PackageIndex> index_;
};

TEST_F(DpkgStoreSafetyTest, NothingIsMadeInADirectoryOfSomeoneElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
  const std::string foreign = DirOf("foreign", kNobody, 0777);
  const std::string own = DirOf("own", 0, 0755);
  fs::create_directory_symlink(foreign, tmp_.Path() + "/link");
  struct Case {
    const char* what;
    std::string store;
    bool kept;
  };
  const Case cases[] = {
      {"store directory missing in another user's directory", foreign + "/vantro", false},
      {"cache and store missing there", foreign + "/.cache/vantro", false},
      {"reached through a link", tmp_.Path() + "/link/.cache/vantro", false},
      {"our own directory", own + "/.cache/vantro", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(linuxos::packages::StoreIndex(c.store, *index_), c.kept);
    EXPECT_EQ(fs::exists(c.store + "/dpkg-index"), c.kept);
  }
  EXPECT_TRUE(Empty(foreign)) << "nothing made in another user's directory";

  // The same for an unprivileged user: a directory anyone may write to,
  // but that is root's, gets nothing from uid 65534.
  const std::string open = DirOf("open", 0, 0777);
  const int result = RunInChild(
      [&] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 2;
        const bool kept = linuxos::packages::StoreIndex(open + "/.cache/vantro", *index_);
        const bool mine = linuxos::packages::StoreIndex(foreign + "/.cache/vantro", *index_);
        return kept ? 3 : !mine ? 4 : 0;
      },
      30);
  EXPECT_EQ(result, 0) << "3: made in root's directory, 4: not made in its own";
  EXPECT_TRUE(Empty(open));
}

TEST_F(DpkgStoreSafetyTest, WhatIsNotARegularFileAtTheIndexNameBlocksNothing) {
  const std::string store = tmp_.Path() + "/store";
  ASSERT_TRUE(linuxos::packages::StoreIndex(store, *index_));
  const std::string file = store + "/dpkg-index";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"directory", [&] { fs::create_directory(file); }},
      {"socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(file.size(), sizeof address.sun_path);
         file.copy(address.sun_path, file.size());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
      {"link to a fifo",
       [&] {
         ASSERT_EQ(::mkfifo((store + "/fifo").c_str(), 0600), 0);
         fs::create_symlink(store + "/fifo", file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(store);
    fs::create_directory(store);
    ASSERT_EQ(::chmod(store.c_str(), 0700), 0);
    c.make();
    // A child under a hard time limit: opening a FIFO for reading would
    // wait for a writer for ever.
    const int result = RunInChild(
        [&] {
          if (linuxos::packages::OpenStoredIndex(store)) return 2;
          linuxos::testing::ScopedSettings settings;
          settings.IndexStore(store).Database("dpkg", Db());
          linuxos::ForgetPackageIndex();
          const auto text = GetFileDescription(text::Utf8ToUtf16(tmp_.Path() + "/bin/hello"));
          return text == u"greets the world / Jane Doe" ? 0 : 3;
        },
        20);
    EXPECT_EQ(result, 0) << "2: used, 3: no description, 142: blocked";
  }
}

// The overlay beside the kept image is used only on the same terms: what
// is not a regular file of the effective user that only it may write is
// passed over (the image alone is then used), without waiting on it. As
// root, and again as uid 65534 in its own directory.
TEST_F(DpkgStoreSafetyTest, AnOverlayThatIsNotOursIsPassedOver) {
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void(const std::string& overlay)> make;
  };
  const Case cases[] = {
      {"writable by others", false, [](const std::string& o) { ::chmod(o.c_str(), 0666); }},
      {"a link to an overlay", false,
       [](const std::string& o) {
         fs::rename(o, o + ".moved");
         fs::create_symlink(o + ".moved", o);
       }},
      {"a fifo", false,
       [](const std::string& o) {
         fs::remove(o);
         ::mkfifo(o.c_str(), 0600);
       }},
      {"a directory", false,
       [](const std::string& o) {
         fs::remove(o);
         fs::create_directory(o);
       }},
      {"owned by someone else", true,
       [](const std::string& o) { ::chown(o.c_str(), kNobody, kNobody); }},
  };
  const auto sources = [&] {
    std::vector<std::unique_ptr<linuxos::packages::PackageSource>> list;
    list.push_back(std::make_unique<linuxos::packages::DpkgSource>(Db()));
    return list;
  }();
  // 0 when every case is passed over; otherwise says which step failed.
  const auto check = [&](const std::string& store) {
    const std::string overlay = store + "/dpkg-index-overlay";
    const auto states = linuxos::packages::PresentSources(sources);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      if (cases[i].needsRoot && ::geteuid() != 0) continue;
      fs::remove_all(store);
      if (!linuxos::packages::StoreIndex(store, *index_)) return 10;
      const auto base = linuxos::packages::OpenStoredIndex(store);
      if (!base) return 11;
      const auto over = PackageIndex::Build(states, &*base, 100000);
      if (!over || !over->Layered() || !linuxos::packages::StoreIndex(store, *over)) return 12;
      const auto layered = linuxos::packages::OpenStoredIndex(store);
      if (!layered || !layered->Layered()) return 13;
      cases[i].make(overlay);
      const auto opened = linuxos::packages::OpenStoredIndex(store);
      if (!opened) return 20 + static_cast<int>(i);  // the image alone is still ours
      if (opened->Layered()) return 40 + static_cast<int>(i);
    }
    return 0;
  };
  // In children under a hard time limit: a FIFO opened to be read would
  // wait for a writer for ever.
  EXPECT_EQ(RunInChild([&] { return check(tmp_.Path() + "/store"); }, 30), 0)
      << "1x: not made, 2x: image refused, 4x: overlay used (x: the case), 142: blocked";
  if (::geteuid() != 0) return;
  const std::string own = DirOf("nobody", kNobody, 0755);
  EXPECT_EQ(RunInChild(
                [&] {
                  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 2;
                  return check(own + "/store");
                },
                30),
            0)
      << "as uid 65534";
}

TEST_F(DpkgStoreSafetyTest, RootKeepsItsIndexOutOfAnotherUsersHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
  const passwd* root = ::getpwuid(0);
  ASSERT_NE(root, nullptr);
  const std::string rootStore = std::string(root->pw_dir) + "/.cache/vantro";
  const std::string userHome = DirOf("user", kNobody, 0755);
  const std::string rootHome = DirOf("roothome", 0, 0755);
  struct Case {
    const char* what;
    bool dropToNobody;
    const char* home;
    const char* cache;  // XDG_CACHE_HOME, or null
    std::string expected;
  };
  const Case cases[] = {
      {"HOME of another user (sudo -E)", false, userHome.c_str(), nullptr, rootStore},
      {"XDG_CACHE_HOME of another user", false, rootHome.c_str(), userHome.c_str(), rootStore},
      {"HOME of root's own", false, rootHome.c_str(), nullptr, rootHome + "/.cache/vantro"},
      {"an unprivileged user in its home", true, userHome.c_str(), nullptr,
       userHome + "/.cache/vantro"},
      {"an unprivileged user in a home of root's", true, rootHome.c_str(), nullptr,
       rootHome + "/.cache/vantro"},  // chosen, but nothing can be made there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int result = RunInChild(
        [&] {
          if (c.dropToNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 2;
          ::setenv("HOME", c.home, 1);
          if (c.cache != nullptr) {
            ::setenv("XDG_CACHE_HOME", c.cache, 1);
          } else {
            ::unsetenv("XDG_CACHE_HOME");
          }
          const std::string dir = linuxos::packages::DefaultStoreDir();
          if (dir != c.expected) {
            std::fprintf(stderr, "store directory %s\n", dir.c_str());
            return 3;
          }
          return 0;
        },
        30);
    EXPECT_EQ(result, 0);
  }
  EXPECT_TRUE(Empty(userHome));
}

}  // namespace
