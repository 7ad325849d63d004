// The rpm and pacman sources through the whole layer: a machine without
// dpkg, with the test's real rpm and pacman databases, asked for the
// description of a path as a process would give it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/EnumerateConnections.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/PacmanTestDatabase.h"
#include "os/linux/packages/RpmSource.h"
#include "os/linux/packages/RpmTestDatabase.h"
#include "text/Utf.h"

namespace {

namespace fs = std::filesystem;
using linuxos::testing::TempDir;

std::string Describe(const std::string& path) {
  return text::Utf16ToUtf8(GetFileDescription(text::Utf8ToUtf16(path)));
}

// Whether /bin on this machine is /usr/bin under another name, as on every
// merged-/usr distribution.
bool MergedUsr() {
  std::error_code error;
  return fs::equivalent("/bin", "/usr/bin", error);
}

class PackageSourcesIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& rpm = linuxos::testing::RpmTestDatabase("sqlite");
    const auto& pacman = linuxos::testing::PacmanTestDatabase();
    if (rpm.dir.empty()) GTEST_SKIP() << rpm.skip;
    if (pacman.dbPath.empty()) GTEST_SKIP() << pacman.skip;
    ASSERT_FALSE(tmp_.Path().empty());
    // Copies, so that a removal here leaves the shared databases alone.
    fs::copy(rpm.dir, Rpm(), fs::copy_options::recursive);
    fs::create_directories(tmp_.Path() + "/pacman-root");
    fs::copy(pacman.root, PacmanRoot(), fs::copy_options::recursive);
    fs::create_directories(tmp_.Path() + "/no-dpkg");
    settings_.Database("dpkg", tmp_.Path() + "/no-dpkg")
        .Database("rpm", Rpm())
        .Database("pacman", PacmanRoot() + "/var/lib/pacman")
        .IndexStore(tmp_.Path() + "/store");
    linuxos::ForgetPackageIndex();
  }
  void TearDown() override { linuxos::ForgetPackageIndex(); }
  [[nodiscard]] std::string Rpm() const { return tmp_.Path() + "/rpm"; }
  [[nodiscard]] std::string PacmanRoot() const { return tmp_.Path() + "/pacman-root"; }

  TempDir tmp_;
  linuxos::testing::ScopedSettings settings_;
};

TEST_F(PackageSourcesIndexTest, DescriptionAndCompanyFromEachSource) {
  struct Case {
    const char* path;
    const char* described;
  };
  const Case cases[] = {
      {"/usr/bin/vantro-alpha", "Alpha listener for tests / Alpha Corp"},
      {"/usr/bin/vantro-beta", "Beta listener for tests / Bea Builder"},
      {"/usr/bin/vantro-delta", "Delta listener for tests / Bea Builder"},
      {"/usr/bin/vantro-absent", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.path), c.described) << c.path;
  // A new process finds the same in the kept index.
  linuxos::ForgetPackageIndex();
  for (const Case& c : cases) EXPECT_EQ(Describe(c.path), c.described) << c.path << " (kept)";
}

TEST_F(PackageSourcesIndexTest, APathListedUnderBinIsFoundUnderUsrBin) {
  if (!MergedUsr()) GTEST_SKIP() << "/bin is not /usr/bin on this machine";
  EXPECT_EQ(Describe("/usr/bin/vantro-alpha-old"), "Alpha listener for tests / Alpha Corp");
  EXPECT_EQ(Describe("/bin/vantro-alpha-old"), "Alpha listener for tests / Alpha Corp");
  EXPECT_EQ(Describe("/usr/bin/vantro-epsilon"), "Epsilon listener for tests / Bea Builder");
  EXPECT_EQ(Describe("/bin/vantro-epsilon"), "Epsilon listener for tests / Bea Builder");
}

TEST_F(PackageSourcesIndexTest, ARemovedPackageIsNoLongerDescribed) {
  ASSERT_EQ(Describe("/usr/bin/vantro-gamma"), "Gamma listener for tests / Gamma Ltd");
  ASSERT_EQ(Describe("/usr/bin/vantro-zeta"), "Zeta listener for tests / Bea Builder");
  ASSERT_TRUE(linuxos::testing::RunRpm(
      "sqlite", Rpm(), {"-e", "--justdb", "--nodeps", "--noscripts", "vantro-gamma"}));
  ASSERT_TRUE(linuxos::testing::RunPacman(PacmanRoot(), {"-R", "vantro-zeta"}));
  // The same process notices at its next check, and so does a new one with
  // the kept index.
  linuxos::RecheckPackageIndex();
  EXPECT_EQ(Describe("/usr/bin/vantro-gamma"), "");
  EXPECT_EQ(Describe("/usr/bin/vantro-zeta"), "");
  EXPECT_EQ(Describe("/usr/bin/vantro-alpha"), "Alpha listener for tests / Alpha Corp");
  linuxos::ForgetPackageIndex();
  EXPECT_EQ(Describe("/usr/bin/vantro-gamma"), "");
  EXPECT_EQ(Describe("/usr/bin/vantro-zeta"), "");
  EXPECT_EQ(Describe("/usr/bin/vantro-delta"), "Delta listener for tests / Bea Builder");
}

}  // namespace
