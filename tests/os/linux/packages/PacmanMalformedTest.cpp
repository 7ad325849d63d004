// Damaged pacman databases: a real entry (vantro-delta) damaged in one way
// per case next to an intact one (vantro-epsilon). Each case is read in a
// forked child under a time limit: fewer descriptions, never a crash, a
// hang or a wrong text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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
using linuxos::testing::ReadFile;
using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

constexpr unsigned kChildSeconds = 30;
// The source's text for an undamaged entry: the description, then the packager's name without the
// address.
constexpr const char* kDelta = "Delta listener for tests / Bea Builder";
constexpr const char* kEpsilon = "Epsilon listener for tests / Bea Builder";

// Keeps everything before `at` and the first `keep` bytes of it: with "Delta listener" and 5 the
// text ends in "Delta", with no newline after it. Text that lacks `at` comes back whole.
std::string Cut(const std::string& text, const std::string& at, std::size_t keep) {
  const std::size_t where = text.find(at);
  return where == std::string::npos ? text : text.substr(0, where + keep);
}

std::string Without(std::string text, const std::string& part) {
  const std::size_t where = text.find(part);
  if (where != std::string::npos) text.erase(where, part.size());
  return text;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each case copies the two real entries into a fresh database, damages the delta one, reads the
// source in a child and looks the probes up in the dump it returns.
TEST(PacmanMalformedTest, FewerDescriptionsNeverACrashAHangOrAWrongText) {
  const auto& db = linuxos::testing::PacmanTestDatabase();
  if (db.dbPath.empty()) GTEST_SKIP() << db.skip;
  const std::string realLocal = db.dbPath + "/local";
  const std::string desc = ReadFile(realLocal + "/vantro-delta-1.0-1/desc");
  const std::string files = ReadFile(realLocal + "/vantro-delta-1.0-1/files");
  // Cut and Without change nothing when their marker is missing, so without these two checks a
  // case could pass or fail on an entry that was never damaged.
  ASSERT_NE(desc.find("%DESC%\nDelta listener for tests\n"), std::string::npos) << desc;
  ASSERT_NE(files.find("usr/bin/vantro-delta\n"), std::string::npos) << files;

  // An empty `described` means the path must not be listed at all: a package listed with neither
  // description nor company would give " / ". The probe for "/usr/bin/vant" is what a files list
  // cut 12 bytes into "usr/bin/vantro-delta" would yield if its unfinished last line were taken as
  // a path.
  struct Probe {
    const char* path;
    std::string described;
  };
  // `damage` gets the path of the copied delta entry, so the shared database stays as it was.
  struct Case {
    const char* what;
    std::function<void(const std::string& entry)> damage;
    std::vector<Probe> probes;
  };
  // The returned function holds its own copies of name and text, as it runs long after the
  // arguments are gone.
  const auto put = [](const std::string& name, std::string text) {
    return [name, text](const std::string& entry) { WriteFile(entry + "/" + name, text); };
  };
  const Case cases[] = {
      {"intact", [](const std::string&) {}, {{"/usr/bin/vantro-delta", kDelta}}},
      {"desc without %DESC%",
       put("desc", Without(desc, "%DESC%\nDelta listener for tests\n")),
       {{"/usr/bin/vantro-delta", ""}}},
      {"desc cut in its %DESC% line",
       put("desc", Cut(desc, "Delta listener", 5)),
       {{"/usr/bin/vantro-delta", ""}}},
      {"desc cut before %PACKAGER%",
       put("desc", Cut(desc, "%PACKAGER%", 0)),
       {{"/usr/bin/vantro-delta", "Delta listener for tests / "}}},
      {"desc cut in its %PACKAGER% line",
       put("desc", Cut(desc, "Bea Builder", 6)),
       {{"/usr/bin/vantro-delta", "Delta listener for tests / "}}},
      {"desc with \\r\\n line ends", put("desc", Crlf(desc)), {{"/usr/bin/vantro-delta", kDelta}}},
      {"desc of binary junk",
       put("desc", std::string("\0\xff%DESC%\x01\n\xfe\x80", 10)),
       {{"/usr/bin/vantro-delta", ""}}},
      {"desc missing",
       [](const std::string& e) { fs::remove(e + "/desc"); },
       {{"/usr/bin/vantro-delta", ""}}},
      {"desc a directory",
       [](const std::string& e) {
         // The name has to be free before a directory can take it.
         fs::remove(e + "/desc");
         fs::create_directory(e + "/desc");
       },
       {{"/usr/bin/vantro-delta", ""}}},
      {"desc a FIFO",
       [](const std::string& e) {
         // Nobody writes to this FIFO, so a plain blocking open for reading would wait until the
         // child's alarm ends it and the case reports "timed out".
         fs::remove(e + "/desc");
         ::mkfifo((e + "/desc").c_str(), 0644);
       },
       {{"/usr/bin/vantro-delta", ""}}},
      {"desc a symlink to /dev/zero",
       [](const std::string& e) {
         fs::remove(e + "/desc");
         // /dev/zero has no end, so a reader that goes on until end of file would never finish.
         fs::create_symlink("/dev/zero", e + "/desc");
       },
       {{"/usr/bin/vantro-delta", ""}}},
      {"desc far too large",
       put("desc", desc + std::string(std::size_t{2} << 20, 'x')),
       {{"/usr/bin/vantro-delta", ""}}},
      {"files missing",
       [](const std::string& e) { fs::remove(e + "/files"); },
       {{"/usr/bin/vantro-delta", ""}, {"/usr/bin", ""}}},
      {"files cut in a path",
       put("files", Cut(files, "usr/bin/vantro-delta", 12)),
       {{"/usr/bin/vantro-delta", ""}, {"/usr/bin/vant", ""}, {"/usr/bin", kDelta}}},
      {"files without %FILES%",
       put("files", Without(files, "%FILES%\n")),
       {{"/usr/bin/vantro-delta", ""}}},
      {"files with other sections",
       put("files", files + "\n%BACKUP%\netc/vantro.conf\t0123\n"),
       {{"/usr/bin/vantro-delta", kDelta}, {"/etc/vantro.conf", ""}}},
      {"files a FIFO",
       [](const std::string& e) {
         fs::remove(e + "/files");
         ::mkfifo((e + "/files").c_str(), 0644);
       },
       {{"/usr/bin/vantro-delta", ""}}},
      {"an entry without desc or files",
       [](const std::string& e) {
         fs::remove(e + "/desc");
         fs::remove(e + "/files");
         fs::remove(e + "/mtree");
       },
       {{"/usr/bin/vantro-delta", ""}}},
      {"an entry that is a file",
       [](const std::string& e) {
         // Here the entry itself, not a file in it, is replaced, so the directory and its contents
         // must go first.
         fs::remove_all(e);
         WriteFile(e, "%NAME%\nvantro-delta\n");
       },
       {{"/usr/bin/vantro-delta", ""}}},
  };
  linuxos::testing::ScopedSettings settings;
  for (const Case& c : cases) {
    // A new directory per case keeps one case's damage out of the next.
    TempDir tmp;
    const std::string local = tmp.Path() + "/local";
    fs::create_directories(local);
    fs::copy(realLocal + "/ALPM_DB_VERSION", local + "/ALPM_DB_VERSION");
    for (const char* entry : {"vantro-delta-1.0-1", "vantro-epsilon-1.0-1"}) {
      fs::copy(realLocal + "/" + entry, local + "/" + entry, fs::copy_options::recursive);
    }
    c.damage(local + "/vantro-delta-1.0-1");
    settings.Database("pacman", tmp.Path());
    const auto source = linuxos::packages::MakePacmanSource();
    const std::string got = linuxos::testing::InChild(
        [&] {
          // A failed Read becomes "not read", which holds no path line, so the check for the
          // intact entry below fails on it.
          const auto result = linuxos::testing::ReadSource(*source);
          return result.read ? result.dump : "not read";
        },
        linuxos::testing::kSameUser, kChildSeconds);
    EXPECT_NE(got, "timed out") << c.what;
    EXPECT_EQ(got.rfind("crashed", 0), std::string::npos) << c.what << ": " << got;
    // The neighbour must survive every kind of damage: one bad entry may not stop the reading of
    // the others. Its path is under /bin because the source passes on paths as the package lists
    // them.
    EXPECT_EQ(DescribedIn(got, "/bin/vantro-epsilon"), kEpsilon) << c.what;
    for (const Probe& p : c.probes) {
      EXPECT_EQ(DescribedIn(got, p.path), p.described) << c.what << ": " << p.path;
    }
  }
}

}  // namespace
