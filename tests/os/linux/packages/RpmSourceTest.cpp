// The rpm source against real databases made by rpmbuild and rpm (one per
// backend this machine's rpm can write), read through this machine's librpm.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "os/linux/LinuxOs.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/PackageSourceTestSupport.h"
#include "os/linux/packages/RpmLibrary.h"
#include "os/linux/packages/RpmSource.h"
#include "os/linux/packages/RpmTestDatabase.h"

namespace {

namespace fs = std::filesystem;
using linuxos::testing::DescribedIn;
using linuxos::testing::InChild;
using linuxos::testing::ReadSource;
using linuxos::testing::RpmTestDatabase;
using linuxos::testing::TempDir;

constexpr unsigned kChildSeconds = 120;

class RpmSourceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const auto& db = RpmTestDatabase(GetParam());
    if (db.dir.empty()) GTEST_SKIP() << db.skip;
    dir_ = db.dir;
    settings_.Database("rpm", dir_);
    source_ = linuxos::packages::MakeRpmSource();
    if (!source_->Present()) GTEST_SKIP() << "no librpm on this machine to read it with";
  }
  linuxos::testing::ScopedSettings settings_;
  std::string dir_;
  std::unique_ptr<linuxos::packages::PackageSource> source_;
};

TEST_P(RpmSourceTest, GivesSummaryAndVendorElseThePackagersName) {
  const auto result = ReadSource(*source_);
  ASSERT_TRUE(result.read);
  struct Expect {
    const char* path;
    const char* described;
  };
  const Expect cases[] = {
      {"/usr/bin/vantro-alpha", "Alpha listener for tests / Alpha Corp"},
      // Listed under /bin as the package has it; the index maps the alias.
      {"/bin/vantro-alpha-old", "Alpha listener for tests / Alpha Corp"},
      {"/usr/share/vantro-alpha", "Alpha listener for tests / Alpha Corp"},
      {"/usr/share/vantro-alpha/data", "Alpha listener for tests / Alpha Corp"},
      {"/usr/bin/vantro-beta", "Beta listener for tests / Bea Builder"},
      {"/usr/bin/vantro-gamma", "Gamma listener for tests / Gamma Ltd"},
      {"/usr/bin/vantro-none", ""},
  };
  for (const Expect& c : cases) EXPECT_EQ(DescribedIn(result.dump, c.path), c.described) << c.path;
  EXPECT_EQ(source_->Name(), "rpm");
}

TEST_P(RpmSourceTest, ARemovedPackageIsGoneAndTheStampChanged) {
  TempDir tmp;
  const std::string copy = tmp.Path() + "/db";
  fs::copy(dir_, copy, fs::copy_options::recursive);
  settings_.Database("rpm", copy);
  const std::string before = source_->Stamp();
  EXPECT_EQ(before, source_->Stamp());
  EXPECT_EQ(DescribedIn(ReadSource(*source_).dump, "/usr/bin/vantro-gamma"),
            "Gamma listener for tests / Gamma Ltd");

  ASSERT_TRUE(linuxos::testing::RunRpm(
      GetParam(), copy, {"-e", "--justdb", "--nodeps", "--noscripts", "vantro-gamma"}));
  EXPECT_NE(source_->Stamp(), before);
  const auto after = ReadSource(*source_);
  ASSERT_TRUE(after.read);
  EXPECT_EQ(DescribedIn(after.dump, "/usr/bin/vantro-gamma"), "");
  EXPECT_EQ(DescribedIn(after.dump, "/usr/bin/vantro-alpha"),
            "Alpha listener for tests / Alpha Corp");
}

// Fedora's database is root's and world-readable: any user reads it, as
// `rpm -qa` does.
TEST_P(RpmSourceTest, AnUnprivilegedUserReadsAReadableDatabase) {
  linuxos::testing::OpenPathToOthers(dir_);
  const std::string expected = ReadSource(*source_).dump;
  const std::string got = InChild(
      [&] {
        const auto result = ReadSource(*source_);
        return result.read ? result.dump : "not read";
      },
      linuxos::testing::kNobody, kChildSeconds);
  EXPECT_EQ(got, expected);
  EXPECT_NE(DescribedIn(got, "/usr/bin/vantro-beta"), "");
}

// Left to itself librpm takes over SIGINT and SIGTERM while a database is
// open; the program's own handlers must be what is there afterwards.
TEST_P(RpmSourceTest, LeavesTheProgramsSignalHandlers) {
  struct sigaction mine {};
  mine.sa_handler = [](int) {};
  struct sigaction saved[2]{};
  ASSERT_EQ(::sigaction(SIGINT, &mine, &saved[0]), 0);
  ASSERT_EQ(::sigaction(SIGTERM, &mine, &saved[1]), 0);
  EXPECT_TRUE(ReadSource(*source_).read);
  struct sigaction now[2]{};
  ::sigaction(SIGINT, &saved[0], &now[0]);
  ::sigaction(SIGTERM, &saved[1], &now[1]);
  EXPECT_EQ(now[0].sa_handler, mine.sa_handler);
  EXPECT_EQ(now[1].sa_handler, mine.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(Backends, RpmSourceTest, ::testing::Values("sqlite", "ndb"),
                         [](const auto& param) { return param.param; });

// A machine without librpm, or with a library that is not librpm under its
// name, has no rpm source even when a database is there.
TEST(RpmLibraryTest, WithoutTheLibraryTheSourceIsAbsent) {
  const auto& db = RpmTestDatabase("sqlite");
  if (db.dir.empty()) GTEST_SKIP() << db.skip;
  linuxos::testing::ScopedSettings settings;
  settings.Database("rpm", db.dir);
  const auto source = linuxos::packages::MakeRpmSource();
  struct Case {
    const char* what;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"no library of that name", {"libvantro-absent.so.1"}},
      {"a library without librpm's functions", {"libz.so.1"}},
  };
  for (const Case& c : cases) {
    linuxos::packages::rpm::SetLibraryNames(c.names);
    EXPECT_FALSE(source->Present()) << c.what;
    EXPECT_FALSE(ReadSource(*source).read) << c.what;
    EXPECT_FALSE(source->Stamp().empty()) << c.what << ": the database is still there";
  }
  linuxos::packages::rpm::SetLibraryNames({});
  EXPECT_TRUE(source->Present());
  EXPECT_TRUE(ReadSource(*source).read);
}

}  // namespace
