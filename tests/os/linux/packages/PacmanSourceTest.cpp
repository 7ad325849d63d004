// The pacman source against a real database made by makepkg and pacman.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/linux/LinuxOs.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/PackageSourceTestSupport.h"
#include "os/linux/packages/PacmanSource.h"
#include "os/linux/packages/PacmanTestDatabase.h"

namespace {

namespace fs = std::filesystem;
using linuxos::testing::DescribedIn;
using linuxos::testing::InChild;
using linuxos::testing::PacmanTestDatabase;
using linuxos::testing::ReadSource;
using linuxos::testing::TempDir;

constexpr unsigned kChildSeconds = 60;

// Reads the shared database in place, so a test that changes anything must first point the setting
// at a copy.
class PacmanSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& db = PacmanTestDatabase();
    // A skip in SetUp also keeps the test body from running, so source_ is set in every body.
    if (db.dbPath.empty()) GTEST_SKIP() << db.skip;
    settings_.Database("pacman", db.dbPath);
    source_ = linuxos::packages::MakePacmanSource();
  }

  linuxos::testing::ScopedSettings settings_;
  std::unique_ptr<linuxos::packages::PackageSource> source_;
};

// Checks the source's own output, before the index maps any path: a directory is found only
// without its trailing "/", and a path listed under /bin only under /bin.
TEST_F(PacmanSourceTest, GivesDescAndThePackagersName) {
  ASSERT_TRUE(source_->Present());
  EXPECT_EQ(source_->Name(), "pacman");
  const auto result = ReadSource(*source_);
  ASSERT_TRUE(result.read);
  struct Expect {
    const char* path;
    const char* described;
  };
  const Expect cases[] = {
      {"/usr/bin/vantro-delta", "Delta listener for tests / Bea Builder"},
      // Directories come without their trailing "/".
      {"/usr/share/vantro-delta/empty", "Delta listener for tests / Bea Builder"},
      {"/usr/share/vantro-delta/empty/", ""},
      // Listed under /bin as the package has it; the index maps the alias.
      {"/bin/vantro-epsilon", "Epsilon listener for tests / Bea Builder"},
      {"/usr/bin/vantro-zeta", "Zeta listener for tests / Bea Builder"},
      {"/usr/bin/vantro-none", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribedIn(result.dump, c.path), c.described) << c.path;
}

TEST_F(PacmanSourceTest, ARemovedPackageIsGoneAndTheStampChanged) {
  TempDir tmp;
  const std::string root = tmp.Path() + "/root";
  fs::create_directories(root);
  // pacman removes a package from this copy, and the other tests still find it in the shared
  // database.
  fs::copy(PacmanTestDatabase().root, root, fs::copy_options::recursive);
  // source_ was made while the setting named the shared database. The test goes on with the same
  // object, so it relies on the source following the setting after it was made.
  settings_.Database("pacman", root + "/var/lib/pacman");
  const std::string before = source_->Stamp();
  // With nothing changed the stamp must repeat, or the difference after the removal would prove
  // nothing.
  EXPECT_EQ(before, source_->Stamp());
  EXPECT_NE(DescribedIn(ReadSource(*source_).dump, "/usr/bin/vantro-zeta"), "");

  ASSERT_TRUE(linuxos::testing::RunPacman(root, {"-R", "vantro-zeta"}));
  EXPECT_NE(source_->Stamp(), before);
  const auto after = ReadSource(*source_);
  ASSERT_TRUE(after.read);
  EXPECT_EQ(DescribedIn(after.dump, "/usr/bin/vantro-zeta"), "");
  // Only the removed package may go; its neighbour must still be described.
  EXPECT_EQ(DescribedIn(after.dump, "/usr/bin/vantro-delta"),
            "Delta listener for tests / Bea Builder");
}

TEST_F(PacmanSourceTest, AnUnprivilegedUserReadsAReadableDatabase) {
  linuxos::testing::OpenPathToOthers(PacmanTestDatabase().dbPath);
  // Read by the test's own user first, as the measure for what uid 65534 gets.
  const std::string expected = ReadSource(*source_).dump;
  const std::string got = InChild(
      [&] {
        const auto result = ReadSource(*source_);
        return result.read ? result.dump : "not read";
      },
      linuxos::testing::kNobody, kChildSeconds);
  EXPECT_EQ(got, expected);
  // Two empty dumps would be equal as well, so one known path must be there.
  EXPECT_NE(DescribedIn(got, "/usr/bin/vantro-delta"), "");
}

// Needs no real database, so it stands outside the fixture and also runs where the others are
// skipped. Without a "local" directory the source is absent, its stamp is empty and Read reports
// false.
TEST(PacmanSourceAbsentTest, NoLocalDirectoryNoSource) {
  TempDir tmp;
  linuxos::testing::ScopedSettings settings;
  settings.Database("pacman", tmp.Path());
  const auto source = linuxos::packages::MakePacmanSource();
  EXPECT_FALSE(source->Present());
  EXPECT_EQ(source->Stamp(), "");
  EXPECT_FALSE(ReadSource(*source).read);
}

}  // namespace
