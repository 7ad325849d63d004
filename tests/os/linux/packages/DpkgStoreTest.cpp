// The package index kept between runs, against real files: what a later
// run reads back, which files it refuses, damaged images, and the layer
// taking a stored image over instead of reading the database again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/EnumerateConnections.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/IndexStore.h"
#include "os/linux/packages/PackageIndex.h"
#include "text/Utf.h"

namespace {

namespace fs = std::filesystem;
using linuxos::packages::LoadStoredIndex;
using linuxos::packages::PackageIndex;
using linuxos::packages::StoreIndex;
using linuxos::testing::ReadFile;
using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

constexpr const char* kStatus =
    "Package: hello\nStatus: install ok installed\nArchitecture: amd64\n"
    "Maintainer: Jane Doe <jane@example.org>\nDescription: greets the world\n long text\n\n"
    "Package: tools\nStatus: install ok installed\nArchitecture: all\n"
    "Maintainer: Tool Smiths\nDescription: small tools\n";

class DpkgStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    WriteFile(Db() + "/status", kStatus);
    WriteFile(Db() + "/info/hello.list", Bin() + "\n" + Bin() + "/hello\n" + Bin() + "/hi\n");
    WriteFile(Db() + "/info/tools.list", Bin() + "\n" + Bin() + "/tool\n");
    for (const char* name : {"hello", "hi", "tool", "other"}) WriteFile(Bin() + "/" + name, "x");
  }
  void TearDown() override { linuxos::ForgetPackageIndex(); }
  [[nodiscard]] std::string Db() const { return tmp_.Path() + "/db"; }
  [[nodiscard]] std::string Bin() const { return tmp_.Path() + "/bin"; }
  [[nodiscard]] std::string Store() const { return tmp_.Path() + "/cache/vantro"; }
  [[nodiscard]] std::string StoredFile() const { return Store() + "/dpkg-index"; }

  // What an index says of each file, as "summary / maintainer" or "".
  [[nodiscard]] std::vector<std::string> Answers(const PackageIndex& index) const {
    std::vector<std::string> out;
    for (const char* name : {"hello", "hi", "tool", "other", ""}) {
      const auto found = index.Find(Bin() + "/" + name);
      out.push_back(found ? std::string(found->summary) + " / " + std::string(found->maintainerName)
                          : std::string());
    }
    return out;
  }

  TempDir tmp_;
  linuxos::testing::ScopedSettings settings_;
};

TEST_F(DpkgStoreTest, AStoredIndexAnswersAsTheBuiltOneForItsSourceOnly) {
  const auto built = PackageIndex::Build(Db(), "state 1");
  ASSERT_TRUE(built);
  const std::vector<std::string> expected = {"greets the world / Jane Doe",
                                             "greets the world / Jane Doe",
                                             "small tools / Tool Smiths", "", ""};
  ASSERT_EQ(Answers(*built), expected);
  ASSERT_TRUE(StoreIndex(Store(), *built));  // makes the directory and its parent

  struct stat st {};
  ASSERT_EQ(::stat(StoredFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(Store().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(Store()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";

  const auto loaded = LoadStoredIndex(Store(), "state 1");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Answers(*loaded), expected);
  EXPECT_EQ(loaded->FileCount(), built->FileCount());
  EXPECT_FALSE(LoadStoredIndex(Store(), "state 2"));
  EXPECT_FALSE(LoadStoredIndex(Store(), "state 1 "));
  EXPECT_FALSE(LoadStoredIndex(tmp_.Path() + "/nowhere", "state 1"));
  EXPECT_FALSE(LoadStoredIndex("", "state 1"));
}

TEST_F(DpkgStoreTest, FilesThatAreNotOursAreNeitherReadNorWritten) {
  const auto built = PackageIndex::Build(Db(), "s");
  ASSERT_TRUE(built);
  ASSERT_TRUE(StoreIndex(Store(), *built));
  ASSERT_TRUE(LoadStoredIndex(Store(), "s"));

  using Change = std::pair<std::function<void()>, std::function<void()>>;  // make, undo
  struct Case {
    const char* what;
    bool directory;  // the case is about the directory: nothing may be written there either
    bool needsRoot;  // only root can give a file away
    Change change;
  };
  const std::string file = StoredFile();
  const std::string dir = Store();
  const std::string moved = tmp_.Path() + "/moved";
  const auto mode = [](const std::string& path, mode_t bad, mode_t good) {
    return Change([=] { ASSERT_EQ(::chmod(path.c_str(), bad), 0); },
                  [=] { ASSERT_EQ(::chmod(path.c_str(), good), 0); });
  };
  const auto link = [&](const std::string& path) {
    return Change(
        [=] {
          fs::rename(path, moved);
          fs::create_symlink(moved, path);
        },
        [=] {
          fs::remove(path);
          fs::rename(moved, path);
        });
  };
  const auto owner = [](const std::string& path) {
    return Change([=] { ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0); },
                  [=] { ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0); });
  };
  const Case cases[] = {
      {"file writable by others", false, false, mode(file, 0666, 0600)},
      {"directory writable by its group", true, false, mode(dir, 0770, 0700)},
      {"file is a link", false, false, link(file)},
      {"directory is a link", true, false, link(dir)},
      {"file owned by someone else", false, true, owner(file)},
      {"directory owned by someone else", true, true, owner(dir)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    c.change.first();
    EXPECT_FALSE(LoadStoredIndex(Store(), "s"));
    if (c.directory) {
      EXPECT_FALSE(StoreIndex(Store(), *built));
    }
    c.change.second();
    EXPECT_TRUE(LoadStoredIndex(Store(), "s"));
  }
}

TEST_F(DpkgStoreTest, ADamagedImageIsRefusedOrMissesNeverReadsOutside) {
  const auto built = PackageIndex::Build(Db(), "s");
  ASSERT_TRUE(built);
  ASSERT_TRUE(StoreIndex(Store(), *built));
  const std::string good = ReadFile(StoredFile());
  ASSERT_GT(good.size(), 128u);

  // Cut short anywhere: refused, since the header gives the whole size.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                          good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteFile(StoredFile(), good.substr(0, cut));
    EXPECT_FALSE(LoadStoredIndex(Store(), "s"));
  }
  // Grown: refused too.
  WriteFile(StoredFile(), good + "x");
  EXPECT_FALSE(LoadStoredIndex(Store(), "s"));

  // Every byte flipped in turn: refused by the image's checksum. Opened
  // without that check, refused too or an image whose answers are texts of
  // it or nothing (ASan checks no read goes outside).
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x5A);
    const auto* begin = reinterpret_cast<const std::byte*>(bad.data());
    const auto bytes = std::make_shared<const linuxos::packages::image::MemoryBytes>(
        std::vector<std::byte>(begin, begin + bad.size()));
    EXPECT_FALSE(PackageIndex::FromImage(bytes)) << at;
    const auto view = linuxos::packages::image::View::Open(bytes);
    if (!view) continue;
    for (const char* name : {"hello", "hi", "tool", "other"}) {
      const auto found = view->Find(Bin() + "/" + name);
      if (!found) continue;
      EXPECT_NE(bad.find(found->summary), std::string::npos) << at;
      EXPECT_NE(bad.find(found->maintainerName), std::string::npos) << at;
    }
  }
  WriteFile(StoredFile(), good);
  EXPECT_TRUE(LoadStoredIndex(Store(), "s"));
}

TEST_F(DpkgStoreTest, NoPlaceToKeepItStillGivesDescriptions) {
  const auto built = PackageIndex::Build(Db(), "s");
  ASSERT_TRUE(built);
  WriteFile(tmp_.Path() + "/plainfile", "x");
  for (const std::string& dir : {std::string(), tmp_.Path() + "/plainfile/vantro",
                                 std::string("/proc/self/vantro"), tmp_.Path() + "/a/b/c"}) {
    SCOPED_TRACE(dir);
    EXPECT_FALSE(StoreIndex(dir, *built));
    settings_.IndexStore(dir).Database("dpkg", Db());
    linuxos::ForgetPackageIndex();
    EXPECT_EQ(GetFileDescription(text::Utf8ToUtf16(Bin() + "/tool")), u"small tools / Tool Smiths");
  }
}

TEST_F(DpkgStoreTest, AWriteThatFailsLeavesNothingBehind) {
  const auto built = PackageIndex::Build(Db(), "s");
  ASSERT_TRUE(built);
  ASSERT_TRUE(StoreIndex(Store(), *built));
  const std::string good = ReadFile(StoredFile());
  // A file size limit below the image's size: write() fails part way, as on
  // a full disk (SIGXFSZ ignored, so the failure comes back as EFBIG).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool stored = StoreIndex(Store(), *built);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(stored);
  EXPECT_EQ(std::distance(fs::directory_iterator(Store()), fs::directory_iterator()), 1)
      << "the temporary file is removed";
  EXPECT_EQ(ReadFile(StoredFile()), good) << "the kept index is left as it was";
}

TEST_F(DpkgStoreTest, AStoredFileCutShortWhileInUseMakesLookupsMiss) {
  // Enough files that the table and the names reach far past what opening
  // the index reads.
  std::string list = Bin() + "\n";
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) list += Bin() + "/file" + std::to_string(i) + "\n";
  WriteFile(Db() + "/info/hello.list", list);
  const auto built = PackageIndex::Build(Db(), "s");
  ASSERT_TRUE(built);
  ASSERT_TRUE(StoreIndex(Store(), *built));
  const auto loaded = LoadStoredIndex(Store(), "s");
  ASSERT_TRUE(loaded);

  // Cut the very file it reads from: what it has not read yet is gone, so
  // lookups miss; none may answer wrongly, and none may fault.
  ASSERT_EQ(::truncate(StoredFile().c_str(), 64), 0);
  int found = 0;
  for (int i = 0; i < kFiles; ++i) {
    const auto answer = loaded->Find(Bin() + "/file" + std::to_string(i));
    if (!answer) continue;
    ++found;
    EXPECT_EQ(answer->summary, "greets the world");
  }
  EXPECT_LT(found, kFiles);
  EXPECT_TRUE(loaded->Damaged()) << "a page it can no longer read is damage, not an answer";
}

TEST_F(DpkgStoreTest, ANewRunTakesTheStoredIndexUntilTheDatabaseChanges) {
  settings_.IndexStore(Store()).Database("dpkg", Db());
  const std::u16string hi = text::Utf8ToUtf16(Bin() + "/hi");
  const std::u16string other = text::Utf8ToUtf16(Bin() + "/other");
  ASSERT_EQ(GetFileDescription(hi), u"greets the world / Jane Doe");
  ASSERT_TRUE(fs::exists(StoredFile()));

  // Rewrite a list in place: the database's stamps stay as they were, so a
  // new run that takes the stored index still answers as before, while one
  // that read the database again would not.
  WriteFile(Db() + "/info/hello.list", Bin() + "/hello\n" + Bin() + "/other\n");
  linuxos::ForgetPackageIndex();
  EXPECT_EQ(GetFileDescription(hi), u"greets the world / Jane Doe");
  EXPECT_EQ(GetFileDescription(other), u"");

  // A real change (dpkg replaces lists by renaming, moving info/'s stamp).
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (Db() + "/info").c_str(), times, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(StoredFile().c_str(), &before), 0);
  linuxos::RecheckPackageIndex();
  EXPECT_EQ(GetFileDescription(hi), u"");
  EXPECT_EQ(GetFileDescription(other), u"greets the world / Jane Doe");
  struct stat after {};
  ASSERT_EQ(::stat(StoredFile().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "the stored index is replaced, not edited";

  linuxos::ForgetPackageIndex();
  EXPECT_EQ(GetFileDescription(other), u"greets the world / Jane Doe");
}

}  // namespace
