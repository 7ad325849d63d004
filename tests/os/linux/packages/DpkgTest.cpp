// Version information from a package database: the fixture database under
// tests/data/dpkg, copied at test time with its paths pointing into a temp
// tree that has a merged-/usr style alias (alias -> real), and the real
// database of this machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/EnumerateConnections.h"
#include "os/OsApi.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "text/Utf.h"

namespace {

namespace fs = std::filesystem;
using linuxos::testing::ReadFile;
using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

// Puts `to` in place of each `from`, going left to right. `from` must not be empty: an empty
// string is found at every position, so the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the text just put in, so a `to` that contains `from` is not replaced
  // again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class DpkgTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running. With an empty temp path, the paths
  // below would start at the root of the file system, as in "/db/status".
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    const std::string source = std::string(VANTRO_TEST_DATA) + "/dpkg";
    // Only the lists hold paths, so only they have @ROOT@ filled in; status is copied as it is.
    for (const auto& item : fs::directory_iterator(source + "/info")) {
      const std::string name = item.path().filename().string();
      WriteFile(Db() + "/info/" + name,
                ReplaceAll(ReadFile(item.path().string()), "@ROOT@", tmp_.Path()));
    }
    WriteFile(Db() + "/status", ReadFile(source + "/status"));
    // The content "x" has no bearing on the answers, which come from the database. "real/missing"
    // is left out on purpose, so that a test can ask for a file that does not exist.
    for (const char* file : {"hello", "greeter", "libfoo.so.1", "libfoo-shared.txt", "old",
                             "i386/libfoo.so.1", "unknown"}) {
      WriteFile(tmp_.Path() + "/real/" + file, "x");
    }
    // The target is relative and resolves from the link's own directory, so alias/hello and
    // real/hello are the same file.
    fs::create_directory_symlink("real", tmp_.Path() + "/alias");
    settings_.Database("dpkg", Db()).IndexStore(tmp_.Path() + "/store");
  }
  // A fault outlives the test that sets it, and FaultsGiveNoDescription ends with its last one
  // still set. Without this call it would reach the next test.
  void TearDown() override { linuxos::ClearFaults(); }
  [[nodiscard]] std::string Db() const { return tmp_.Path() + "/db"; }
  [[nodiscard]] std::u16string Path(const std::string& relative) const {
    return text::Utf8ToUtf16(tmp_.Path() + "/" + relative);
  }

  // Members are destroyed in reverse order, so the settings that name paths under tmp_ go before
  // tmp_ does.
  TempDir tmp_;
  linuxos::testing::ScopedSettings settings_;
};

TEST_F(DpkgTest, DescribesFilesOfInstalledPackages) {
  struct Case {
    const char* path;
    const char16_t* expected;
  };
  // Two files are called libfoo.so.1 and belong to different packages, so a lookup that went by
  // file name alone would fail here. The last case asks for the temp directory itself with a slash
  // at its end, not for an empty path.
  const Case cases[] = {
      {"real/hello", u"greets the world / Jane Doe"},  // listed through the alias
      {"alias/hello", u"greets the world / Jane Doe"},
      {"alias/greeter", u"greets the world / Jane Doe"},  // asked through the alias
      {"real/greeter", u"greets the world / Jane Doe"},
      {"real/libfoo.so.1", u"foo library (64-bit) / Foo Team"},
      {"alias/libfoo-shared.txt", u"foo library (64-bit) / Foo Team"},
      {"real/i386/libfoo.so.1", u"foo library (32-bit) / Foo Team"},
      {"real/old", u""},      // package not installed
      {"real/unknown", u""},  // no package lists it
      {"real/missing", u""},
      {"alias", u""},  // directories are no package's file
      {"real", u""},
      {"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetFileDescription(Path(c.path)), c.expected);
  }
  EXPECT_EQ(GetFileDescription(u""), u"");
  EXPECT_EQ(GetFileDescription(u"/."), u"");
}

TEST_F(DpkgTest, BlockHasOneTranslationAndNeedsItsFullSize) {
  const std::u16string name = Path("real/hello");
  // Starts at a value other than 0, so the check below shows that the call really writes it.
  os::DWORD handle = 7;
  const os::DWORD size = os::GetFileVersionInfoSizeW(name.c_str(), &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  // The size is in bytes and is rounded up to whole DWORDs: 101 bytes would take 26 of them, or
  // 104 bytes.
  std::vector<os::DWORD> block((size + 3) / 4);
  EXPECT_EQ(os::GetFileVersionInfoW(name.c_str(), 0, size - 1, block.data()), 0);
  ASSERT_NE(os::GetFileVersionInfoW(name.c_str(), 0, size, block.data()), 0);
  void* value = nullptr;
  os::UINT len = 0;
  ASSERT_NE(os::VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &len), 0);
  ASSERT_EQ(len, 4u);
  const auto* bytes = static_cast<const unsigned char*>(value);
  // The value is two 16-bit words, low byte first: language, then code page. Written as hex one
  // after the other they give 040904B0, the name of the string table queried below.
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x0409);
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 0x04B0);
  ASSERT_NE(
      os::VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &value, &len),
      0);
  // For a string, len counts UTF-16 units without the terminator, 8 for this name.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value), len), u"Jane Doe");
  EXPECT_EQ(
      os::VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\ProductName", &value, &len),
      0);
}

TEST_F(DpkgTest, NoStatusFileMeansNoVersionInformation) {
  fs::remove(Db() + "/status");
  const TempDir empty;
  // Two ways to have no status: first a directory with nothing in it, then the fixture, whose
  // info/ lists still name the file.
  settings_.Database("dpkg", empty.Path());
  EXPECT_EQ(os::GetFileVersionInfoSizeW(Path("real/hello").c_str(), nullptr), 0u);
  settings_.Database("dpkg", Db());
  EXPECT_EQ(os::GetFileVersionInfoSizeW(Path("real/hello").c_str(), nullptr), 0u);
}

TEST_F(DpkgTest, ChangedStatusIsReadAgain) {
  // Asked before the edit so that an index of the old status is already in use.
  ASSERT_EQ(GetFileDescription(Path("real/hello")), u"greets the world / Jane Doe");
  std::string status = ReadFile(Db() + "/status");
  status = ReplaceAll(status, "greets the world", "greets the whole world");
  // Turns the removed package into an installed one, so real/old, which had no description before,
  // must gain one.
  status = ReplaceAll(status, "Status: deinstall ok config-files", "Status: install ok installed");
  WriteFile(Db() + "/status", status);
  // Move the time stamp on, in case the rewrite fell in the same tick.
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
  // The first entry is the access time, left alone; the second sets the modification time ten
  // seconds ahead.
  ASSERT_EQ(::utimensat(AT_FDCWD, (Db() + "/status").c_str(), times, 0), 0);
  linuxos::RecheckPackageIndex();
  EXPECT_EQ(GetFileDescription(Path("real/hello")), u"greets the whole world / Jane Doe");
  EXPECT_EQ(GetFileDescription(Path("real/old")), u"removed long ago / Old Keeper");
}

TEST_F(DpkgTest, NewListFileIsReadAgain) {
  ASSERT_EQ(GetFileDescription(Path("real/unknown")), u"");
  WriteFile(Db() + "/info/oldpkg.list", tmp_.Path() + "/real/old\n");
  // Hands real/unknown to the hello package. The status file is not touched in this test, so only
  // info/ can show the change.
  WriteFile(Db() + "/info/hello.list", tmp_.Path() + "/real/unknown\n");
  // A new entry in info/ moves the directory's time stamp; make sure it moved.
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (Db() + "/info").c_str(), times, 0), 0);
  linuxos::RecheckPackageIndex();
  EXPECT_EQ(GetFileDescription(Path("real/unknown")), u"greets the world / Jane Doe");
}

// A status rewritten in place at the same size within the file system's
// timestamp tick keeps its inode, size and modification time: only its
// recent change tells, and it is read again once that change settles.
TEST_F(DpkgTest, AStatusRewrittenWithinItsTickIsReadAgainOnceSettled) {
  ASSERT_EQ(GetFileDescription(Path("real/hello")), u"greets the world / Jane Doe");
  struct stat before {};
  ASSERT_EQ(::stat((Db() + "/status").c_str(), &before), 0);
  const std::string status = ReadFile(Db() + "/status");
  // Only the case of one letter changes, so the length stays the same.
  WriteFile(Db() + "/status", ReplaceAll(status, "greets the world", "greets the World"));
  const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  // This puts the modification time back, but the change time cannot be set: the call itself moves
  // it to now. That is the one trace left of the rewrite.
  ASSERT_EQ(::utimensat(AT_FDCWD, (Db() + "/status").c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat((Db() + "/status").c_str(), &after), 0);
  // If the inode or size differed, the rewrite could be noticed by that, and the test would prove
  // nothing about the change time.
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);

  // Stands in for waiting until the change has settled, and must come before the recheck.
  settings_.StampClockAhead(60);
  linuxos::RecheckPackageIndex();
  EXPECT_EQ(GetFileDescription(Path("real/hello")), u"greets the World / Jane Doe");
}

TEST_F(DpkgTest, FaultsGiveNoDescription) {
  const linuxos::Op ops[] = {linuxos::Op::GetFileVersionInfoSizeW, linuxos::Op::GetFileVersionInfoW,
                             linuxos::Op::VerQueryValueW};
  for (linuxos::Op op : ops) {
    SCOPED_TRACE(static_cast<unsigned>(op));
    linuxos::ClearFaults();
    // Proves that the description is there without a fault, so the empty answer below can only
    // come from the failing call.
    ASSERT_NE(GetFileDescription(Path("real/hello")), u"");
    linuxos::SetFault(op, linuxos::Fault::Fail);
    EXPECT_EQ(GetFileDescription(Path("real/hello")), u"");
  }
}

TEST(DpkgRealDatabaseTest, BashHasADescription) {
  if (!fs::exists("/var/lib/dpkg/status") || !fs::exists("/usr/bin/bash")) {
    GTEST_SKIP() << "no Debian package database here";
  }
  linuxos::testing::ScopedSettings settings;
  settings.Database("dpkg", "/var/lib/dpkg");
  // The wording differs between systems, so only its presence is checked. Where /bin is a link to
  // /usr/bin, the package may list the file as /bin/bash.
  EXPECT_NE(GetFileDescription(u"/usr/bin/bash"), u"");
  EXPECT_EQ(GetFileDescription(u"/usr/bin"), u"");
  // A known file name in a directory that does not exist must not match.
  EXPECT_EQ(GetFileDescription(u"/nonexistent-vantro/bash"), u"");
}

}  // namespace
