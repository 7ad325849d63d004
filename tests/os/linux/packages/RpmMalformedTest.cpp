// Damaged rpm databases: each case is read in a forked child under a time
// limit; it may give fewer descriptions, never a crash, a hang or a text
// the intact database does not give.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "os/linux/LinuxOs.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/PackageSourceTestSupport.h"
#include "os/linux/packages/RpmSource.h"
#include "os/linux/packages/RpmTestDatabase.h"

namespace {

namespace fs = std::filesystem;
using linuxos::testing::InChild;
using linuxos::testing::ReadFile;
using linuxos::testing::ReadSource;
using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

constexpr unsigned kChildSeconds = 120;

// A xorshift generator with a fixed seed, so each run writes the same bytes and a failure can be
// repeated. The seed must not be zero: shifts and xors of zero stay zero, and the file would be
// all null bytes.
std::string Junk(std::size_t size) {
  std::string junk(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : junk) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return junk;
}

// Every line of `part` is a line of `whole`.
bool LinesWithin(const std::string& part, const std::string& whole) {
  // An empty part passes, since the loop then has nothing to check; a damaged database may well
  // give no descriptions at all.
  std::istringstream lines(part);
  for (std::string line; std::getline(lines, line);) {
    if (whole.find(line + "\n") == std::string::npos) return false;
  }
  return true;
}

TEST(RpmMalformedTest, FewerDescriptionsNeverACrashAHangOrAWrongText) {
  const auto& db = linuxos::testing::RpmTestDatabase("sqlite");
  if (db.dir.empty()) GTEST_SKIP() << db.skip;
  linuxos::testing::ScopedSettings settings;
  settings.Database("rpm", db.dir);
  const auto source = linuxos::packages::MakeRpmSource();
  if (!source->Present()) GTEST_SKIP() << "no librpm on this machine";
  // Both are taken before any damage: the dump is the yardstick for every case, and the file's
  // bytes are the raw material for the cut and overwritten copies.
  const std::string intact = ReadSource(*source).dump;
  const std::string sqlite = ReadFile(db.dir + "/rpmdb.sqlite");
  ASSERT_FALSE(intact.empty());
  ASSERT_GT(sqlite.size(), 4096u);

  // The present field is what Present() must say, and Stamp() must be empty exactly when it is
  // false. Only the kind of file counts there: an empty or junk regular file is present, while a
  // directory or a FIFO under the same name is not.
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> make;
    bool present;
  };
  const Case cases[] = {
      {"an empty directory", [](const std::string&) {}, false},
      {"sqlite file of junk",
       [](const std::string& d) { WriteFile(d + "/rpmdb.sqlite", Junk(65536)); }, true},
      {"empty sqlite file", [](const std::string& d) { WriteFile(d + "/rpmdb.sqlite", ""); }, true},
      {"sqlite file cut to its header",
       [&](const std::string& d) { WriteFile(d + "/rpmdb.sqlite", sqlite.substr(0, 100)); }, true},
      {"sqlite file cut in half",
       [&](const std::string& d) {
         WriteFile(d + "/rpmdb.sqlite", sqlite.substr(0, sqlite.size() / 2));
       },
       true},
      {"sqlite file with its last pages overwritten",
       [&](const std::string& d) {
         // The size stays the same and the start stays intact, so the file still looks like a
         // database and the damage shows only when the later pages are read.
         WriteFile(d + "/rpmdb.sqlite", sqlite.substr(0, sqlite.size() - 16384) + Junk(16384));
       },
       true},
      {"sqlite file that is a directory",
       [](const std::string& d) { fs::create_directories(d + "/rpmdb.sqlite"); }, false},
      {"sqlite file that is a FIFO",
       [](const std::string& d) { ::mkfifo((d + "/rpmdb.sqlite").c_str(), 0644); }, false},
      {"Berkeley DB Packages of junk",
       [](const std::string& d) { WriteFile(d + "/Packages", Junk(65536)); }, true},
      {"ndb Packages.db of junk",
       [](const std::string& d) { WriteFile(d + "/Packages.db", Junk(65536)); }, true},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    c.make(tmp.Path());
    // The one source object follows the setting, so each case only points it at a new directory.
    settings.Database("rpm", tmp.Path());
    // Present() and Stamp() run in the test process itself, outside the child's time limit.
    // Opening a FIFO for reading normally waits for a writer, so that case also needs them to
    // answer without such an open.
    EXPECT_EQ(source->Present(), c.present) << c.what;
    EXPECT_EQ(source->Stamp().empty(), !c.present) << c.what;
    const std::string got = InChild([&] { return ReadSource(*source).dump; },
                                    linuxos::testing::kSameUser, kChildSeconds);
    // InChild reports a crash or a timeout as text in place of the dump. These two checks come
    // before the line comparison so that such an end is named for what it is.
    EXPECT_EQ(got.rfind("crashed", 0), std::string::npos) << c.what << ": " << got;
    EXPECT_NE(got, "timed out") << c.what;
    EXPECT_TRUE(LinesWithin(got, intact)) << c.what << ":\n" << got;
  }
}

}  // namespace
