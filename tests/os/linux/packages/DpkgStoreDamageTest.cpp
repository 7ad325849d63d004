// A kept index damaged on disk, against real files: bytes flipped in the
// slots, names, package texts and header of a stored whole image, of a
// stored overlay and of the image under an overlay. A new run must answer
// as a fresh build of the database would, never build on the damaged file,
// and write a sound one in its place. So must a run that opened the files
// before a page of them was damaged or cut off, when a lookup first reads
// that page; a damaged header or table of page sums, or a file cut short,
// is refused when it is opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/EnumerateConnections.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/DpkgSource.h"
#include "os/linux/packages/DpkgTestSupport.h"
#include "os/linux/packages/IndexStore.h"
#include "os/linux/packages/PackageImage.h"
#include "os/linux/packages/PackageIndex.h"
#include "text/Utf.h"

namespace {

namespace fs = std::filesystem;
namespace image = linuxos::packages::image;
using linuxos::packages::PackageIndex;
using linuxos::testing::AnswersOf;
using linuxos::testing::ReadFile;
using linuxos::testing::ReplaceFile;
using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

// Enough packages that changing one is a small change, kept as an overlay.
constexpr int kPackages = 30;
constexpr int kFilesEach = 40;

// Which kept file is damaged.
enum class Target {
  kWhole,             // the image, with no overlay
  kOverlay,           // the overlay over it
  kBaseUnderOverlay,  // the image an overlay lies over
};

// Where in that file.
enum class Region {
  kSlot,    // the package number of a path's slot
  kName,    // a byte of a path in the names
  kText,    // a byte of a package's summary
  kHeader,  // the header's count of files answered
};

class DpkgStoreDamageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.Path().empty()); }
  // A database of its own in a new directory, which the layer reads and
  // keeps its index for.
  void Begin(const std::string& name) {
    root_ = tmp_.Path() + "/" + name;
    versions_.assign(kPackages, 0);
    for (int p = 0; p < kPackages; ++p) WriteList(p, 0);
    WriteStatus();
    settings_.Database("dpkg", Db()).IndexStore(Store());
  }
  void TearDown() override { linuxos::ForgetPackageIndex(); }

  [[nodiscard]] std::string Db() const { return root_ + "/db"; }
  [[nodiscard]] std::string Store() const { return root_ + "/cache/vantro"; }
  [[nodiscard]] std::string Base() const { return Store() + "/dpkg-index"; }
  [[nodiscard]] std::string Overlay() const { return Store() + "/dpkg-index-overlay"; }
  [[nodiscard]] static std::string Name(int p) { return "pkg" + std::to_string(p); }
  [[nodiscard]] std::string Path(int p, int f, int version) const {
    return root_ + "/usr/lib/" + Name(p) + "/v" + std::to_string(version) + "-file" +
           std::to_string(f);
  }
  [[nodiscard]] static std::string Summary(int p, int version) {
    return "summary of " + Name(p) + " at version " + std::to_string(version);
  }

  // As dpkg writes them: renamed into place.
  void WriteList(int p, int version) {
    std::string list = root_ + "/usr/lib/" + Name(p) + "\n";
    for (int f = 0; f < kFilesEach; ++f) list += Path(p, f, version) + "\n";
    WriteFile(Db() + "/info/" + Name(p) + ".list.tmp", list);
    fs::rename(Db() + "/info/" + Name(p) + ".list.tmp", Db() + "/info/" + Name(p) + ".list");
    versions_[p] = version;
  }
  void WriteStatus() {
    std::string status;
    for (int p = 0; p < kPackages; ++p) {
      status += "Package: " + Name(p) +
                "\nStatus: install ok installed\nArchitecture: all\nMaintainer: " + Name(p) +
                " Team <t@example.org>\nDescription: " + Summary(p, versions_[p]) + "\n\n";
    }
    ReplaceFile(Db() + "/status", status);
  }
  // One package upgraded.
  void Upgrade(int p) {
    WriteList(p, versions_[p] + 1);
    WriteStatus();
  }

  // Every path ever listed, listed now or not, and a directory.
  [[nodiscard]] std::vector<std::string> Probes() const {
    std::vector<std::string> paths{root_ + "/usr/lib/" + Name(0)};
    for (int p = 0; p < kPackages; ++p) {
      for (int v = 0; v <= versions_[p]; ++v) {
        for (int f = 0; f < kFilesEach; ++f) paths.push_back(Path(p, f, v));
      }
    }
    return paths;
  }

  // The answers of a new run of the program, through the layer.
  [[nodiscard]] std::vector<std::string> NewRun() const {
    linuxos::ForgetPackageIndex();
    return Answers();
  }
  // The answers of this run, through the layer.
  [[nodiscard]] std::vector<std::string> Answers() const {
    std::vector<std::string> out;
    for (const std::string& path : Probes()) {
      out.push_back(text::Utf16ToUtf8(GetFileDescription(text::Utf8ToUtf16(path))));
    }
    return out;
  }

  [[nodiscard]] std::optional<PackageIndex> FreshBuild() const {
    std::vector<std::unique_ptr<linuxos::packages::PackageSource>> sources;
    sources.push_back(std::make_unique<linuxos::packages::DpkgSource>(Db()));
    return PackageIndex::Build(linuxos::packages::PresentSources(sources));
  }

  // A new run after `file` was damaged (its bytes are now `damaged`): it
  // gives the answers of a build from the databases (`fresh`), and keeps in
  // the file's place an index that opens (`now`) and gives them too.
  void ExpectRebuiltAndReplaced(const std::string& file, const std::string& damaged,
                                std::optional<PackageIndex>& fresh,
                                std::optional<PackageIndex>& now) const {
    fresh = FreshBuild();
    ASSERT_TRUE(fresh);
    const std::vector<std::string> expected = AnswersOf(*fresh, Probes());
    EXPECT_EQ(NewRun(), expected);
    EXPECT_TRUE(ReadFile(file) != damaged) << "the damaged file is replaced";
    now = linuxos::packages::OpenStoredIndex(Store());
    ASSERT_TRUE(now) << "what is kept now opens";
    EXPECT_EQ(AnswersOf(*now, Probes()), expected);
  }

  TempDir tmp_;
  std::string root_;
  linuxos::testing::ScopedSettings settings_;
  std::vector<int> versions_;
};

// Where `region` lies in `bytes`, an image that holds `path` (listed by
// the package summarised `summary`) and answers for `answered` files; npos
// when it is not found there.
std::size_t OffsetOf(const std::string& bytes, Region region, const std::string& path,
                     const std::string& summary, std::uint64_t answered) {
  const auto view = image::View::Open(std::make_shared<const image::MemoryBytes>(
      std::as_bytes(std::span(bytes.data(), bytes.size()))));
  if (!view) return std::string::npos;
  const std::size_t keysAt = view->KeysAt();
  switch (region) {
    case Region::kSlot: {
      // The slot is (hash >> 32, name offset, name length, package).
      const auto high = static_cast<std::uint32_t>(image::HashOf(path) >> 32);
      for (std::size_t at = 0; at + 16 <= keysAt; at += 4) {
        std::uint32_t slot[4];
        std::memcpy(slot, bytes.data() + at, sizeof slot);
        if (slot[0] == high && slot[2] == path.size() &&
            bytes.compare(keysAt + slot[1], path.size(), path) == 0) {
          return at + 12;
        }
      }
      return std::string::npos;
    }
    case Region::kName: {
      const std::size_t at = bytes.find(path + "\n", keysAt);
      return at == std::string::npos ? at : at + path.size() - 1;
    }
    case Region::kText: {
      const std::size_t at = bytes.find(summary);
      return at == std::string::npos || at >= keysAt ? std::string::npos : at + summary.size() - 1;
    }
    case Region::kHeader:
      for (std::size_t at = 0; at + 8 <= 128; at += 8) {
        if (std::memcmp(bytes.data() + at, &answered, 8) == 0) return at;
      }
      return std::string::npos;
  }
  return std::string::npos;
}

TEST_F(DpkgStoreDamageTest, ADamagedKeptIndexIsBuiltAgainAndReplaced) {
  struct Case {
    const char* what;
    Target target;
    Region region;
    bool changeAfter;  // a package changes after the damage, before the new run
  };
  const Case cases[] = {
      {"image: a slot's package", Target::kWhole, Region::kSlot, false},
      {"image: a name", Target::kWhole, Region::kName, false},
      {"image: a summary", Target::kWhole, Region::kText, false},
      {"image: the header", Target::kWhole, Region::kHeader, false},
      {"image: a slot's package, then a package changes", Target::kWhole, Region::kSlot, true},
      {"image: a summary, then a package changes", Target::kWhole, Region::kText, true},
      {"overlay: a slot's package", Target::kOverlay, Region::kSlot, false},
      {"overlay: a name", Target::kOverlay, Region::kName, false},
      {"overlay: a summary", Target::kOverlay, Region::kText, false},
      {"overlay: the header", Target::kOverlay, Region::kHeader, false},
      {"overlay: a slot's package, then a package changes", Target::kOverlay, Region::kSlot, true},
      {"under an overlay: a slot's package", Target::kBaseUnderOverlay, Region::kSlot, false},
      {"under an overlay: a name", Target::kBaseUnderOverlay, Region::kName, false},
      {"under an overlay: a name, then a package changes", Target::kBaseUnderOverlay, Region::kName,
       true},
  };
  constexpr int kUpgraded = 4;  // the package an overlay holds
  constexpr int kKept = 7;      // one only the image holds
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Begin("case" + std::to_string(number++));
    ASSERT_EQ(NewRun(), AnswersOf(*FreshBuild(), Probes()));  // keeps the image
    ASSERT_TRUE(fs::exists(Base()));
    if (c.target != Target::kWhole) {
      Upgrade(kUpgraded);
      ASSERT_EQ(NewRun(), AnswersOf(*FreshBuild(), Probes()));  // keeps an overlay over it
      ASSERT_TRUE(fs::exists(Overlay()));
    }
    const auto kept = linuxos::packages::OpenStoredIndex(Store());
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->Layered(), c.target != Target::kWhole);

    const std::string file = c.target == Target::kOverlay ? Overlay() : Base();
    const int p = c.target == Target::kOverlay ? kUpgraded : kKept;
    const std::string path = Path(p, 3, versions_[p]);
    // The image under an overlay still holds the first version's texts.
    const std::string summary =
        Summary(p, c.target == Target::kBaseUnderOverlay ? 0 : versions_[p]);
    const std::uint64_t answered =
        c.target == Target::kBaseUnderOverlay ? kept->Base().FileCount() : kept->FileCount();
    std::string damaged = ReadFile(file);
    const std::size_t at = OffsetOf(damaged, c.region, path, summary, answered);
    ASSERT_NE(at, std::string::npos);
    damaged[at] = static_cast<char>(damaged[at] ^ 1);
    WriteFile(file, damaged);
    if (c.changeAfter) Upgrade(kKept + 1);

    std::optional<PackageIndex> fresh;
    std::optional<PackageIndex> now;
    ExpectRebuiltAndReplaced(file, damaged, fresh, now);
    if (HasFatalFailure()) return;
    EXPECT_EQ(now->Source(), fresh->Source());
    EXPECT_EQ(now->FileCount(), fresh->FileCount());
    if (c.target != Target::kOverlay) {
      EXPECT_FALSE(now->Layered()) << "nothing is built on a damaged image";
      EXPECT_FALSE(fs::exists(Overlay()));
    }
  }
}

// Long enough that an overlay's names fill more than one page, and the
// pages a lookup reads are apart from those opening the files reads.
std::string LongName(int number) { return std::string(180, 'd') + std::to_string(number); }

TEST_F(DpkgStoreDamageTest, APageDamagedAfterOpeningIsCaughtWhenALookupFirstReadsIt) {
  enum class Damage { kFlip, kCut };
  struct Case {
    const char* what;
    Target target;
    Region region;  // of a flip
    Damage damage;
  };
  const Case cases[] = {
      {"image: a name", Target::kWhole, Region::kName, Damage::kFlip},
      {"image: a slot's package", Target::kWhole, Region::kSlot, Damage::kFlip},
      {"image: cut short", Target::kWhole, Region::kName, Damage::kCut},
      {"under an overlay: a name", Target::kBaseUnderOverlay, Region::kName, Damage::kFlip},
      {"under an overlay: cut short", Target::kBaseUnderOverlay, Region::kName, Damage::kCut},
      {"overlay: a name", Target::kOverlay, Region::kName, Damage::kFlip},
      {"overlay: cut short", Target::kOverlay, Region::kName, Damage::kCut},
  };
  constexpr int kUpgraded = 4;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Begin(LongName(number++));
    ASSERT_EQ(NewRun(), AnswersOf(*FreshBuild(), Probes()));
    if (c.target != Target::kWhole) {
      Upgrade(kUpgraded);
      ASSERT_EQ(NewRun(), AnswersOf(*FreshBuild(), Probes()));
      ASSERT_TRUE(fs::exists(Overlay()));
    }
    const std::vector<std::string> expected = AnswersOf(*FreshBuild(), Probes());
    const std::string file = c.target == Target::kOverlay ? Overlay() : Base();
    const std::string sound = ReadFile(file);
    ASSERT_GT(sound.size(), image::kPageSize);

    // Opened, and asked once, by the layer and by an index of our own: the
    // pages read so far are kept, and are not read again.
    const std::string first = Path(0, 0, versions_[0]);
    linuxos::ForgetPackageIndex();
    (void)GetFileDescription(text::Utf8ToUtf16(first));
    const auto kept = linuxos::packages::OpenStoredIndex(Store());
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->Layered(), c.target != Target::kWhole);
    (void)kept->Find(first);

    // A page none of them read: not the first (the header), nor those of
    // the first path's slot and name.
    std::string damaged = sound;
    if (c.damage == Damage::kCut) {
      damaged.resize(sound.size() / 2);
      ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(damaged.size())), 0);
    } else {
      const auto pageOf = [&](Region region, const std::string& path) {
        const std::size_t at = OffsetOf(sound, region, path, "", 0);
        return at == std::string::npos ? at : at / image::kPageSize;
      };
      const std::size_t firstSlot = pageOf(Region::kSlot, first);
      const std::size_t firstName = pageOf(Region::kName, first);
      const std::vector<std::string> paths = Probes();
      std::size_t at = std::string::npos;
      for (auto path = paths.rbegin(); path != paths.rend() && at == std::string::npos; ++path) {
        const std::size_t place = OffsetOf(sound, c.region, *path, "", 0);
        const std::size_t page = place / image::kPageSize;
        if (place != std::string::npos && page != 0 && page != firstSlot && page != firstName) {
          at = place;
        }
      }
      ASSERT_NE(at, std::string::npos);
      damaged[at] = static_cast<char>(damaged[at] ^ 1);
      WriteFile(file, damaged);  // in place: the files opened read it
      const auto opened = linuxos::packages::OpenStoredIndex(Store());
      ASSERT_TRUE(opened) << "opening reads the header, the small tables and the sums only";
      EXPECT_EQ(opened->Layered(), c.target != Target::kWhole);
    }

    EXPECT_FALSE(kept->Damaged());
    const std::vector<std::string> seen = AnswersOf(*kept, Probes());
    EXPECT_TRUE(kept->Damaged()) << "caught by the lookup that read the page";
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_TRUE(seen[i] == expected[i] || seen[i].empty()) << "no damaged byte answers: " << i;
    }

    EXPECT_EQ(Answers(), expected) << "asked again of an index built anew, in the same run";
    EXPECT_TRUE(ReadFile(file) != damaged) << "the damaged file is replaced";
    const auto now = linuxos::packages::OpenStoredIndex(Store());
    ASSERT_TRUE(now) << "what is kept now opens";
    EXPECT_EQ(AnswersOf(*now, Probes()), expected);
    EXPECT_FALSE(now->Damaged());
    EXPECT_FALSE(now->Layered()) << "built from the databases alone";
    EXPECT_FALSE(fs::exists(Overlay()));
    EXPECT_EQ(NewRun(), expected) << "and a later run answers from it";
  }
}

TEST_F(DpkgStoreDamageTest, AFileDamagedAgainInTheSameRunIsNotReadAgain) {
  // A disk that damages what is written to it: the index built after the
  // second damage answers from memory, so that each lookup does not build
  // the index again.
  Begin(LongName(0));
  ASSERT_EQ(NewRun(), AnswersOf(*FreshBuild(), Probes()));
  const std::vector<std::string> expected = AnswersOf(*FreshBuild(), Probes());
  // The description of a file of package p, and whether it is its own.
  const auto described = [&](int p) {
    return text::Utf16ToUtf8(GetFileDescription(text::Utf8ToUtf16(Path(p, 3, 0)))) ==
           Summary(p, 0) + " / " + Name(p) + " Team";
  };
  // A name of package p flipped in place, in the file as it is now.
  const auto damage = [&](int p) {
    std::string bytes = ReadFile(Base());
    const std::size_t at = OffsetOf(bytes, Region::kName, Path(p, 3, 0), "", 0);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return bytes;
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    WriteFile(Base(), bytes);
    return bytes;
  };
  linuxos::ForgetPackageIndex();
  ASSERT_TRUE(described(0));  // opens the kept file

  std::string damaged = damage(29);
  EXPECT_TRUE(described(29));
  EXPECT_TRUE(ReadFile(Base()) != damaged) << "replaced, and read from the file again";
  damaged = damage(15);
  EXPECT_TRUE(described(15));
  EXPECT_TRUE(ReadFile(Base()) != damaged) << "replaced again";
  damaged = damage(22);
  EXPECT_TRUE(described(22));
  EXPECT_TRUE(ReadFile(Base()) == damaged) << "the index in memory answers: the file is not read";
  EXPECT_EQ(Answers(), expected);
}

TEST_F(DpkgStoreDamageTest, ABuildThatMeetsADamagedPageBuildsFromTheDatabasesAlone) {
  // A build over the kept index reads the names of the parts that changed
  // and probes their paths, or, to make the whole index again, reads all
  // its names at once: a damaged page there must not leave a part out,
  // miscount what the index answers for or be copied.
  struct Case {
    const char* what;
    Region region;
    int package;  // whose path is damaged
    unsigned overlayPercent;
  };
  constexpr int kChanged = 7;
  const Case cases[] = {
      {"a name of the part that changed", Region::kName, kChanged, PackageIndex::kOverlayPercent},
      {"a slot of the part that changed", Region::kSlot, kChanged, PackageIndex::kOverlayPercent},
      {"a name of a part that stays, all names read at once", Region::kName, 20, 0},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Begin(LongName(number++));  // names of many pages, read at once straight from the file
    ASSERT_EQ(NewRun(), AnswersOf(*FreshBuild(), Probes()));
    const auto kept = linuxos::packages::OpenStoredIndex(Store());
    ASSERT_TRUE(kept);
    // A path of the package about to change, on a page opening did not read.
    std::string damaged = ReadFile(Base());
    std::size_t at = std::string::npos;
    for (int f = 0; f < kFilesEach && at == std::string::npos; ++f) {
      const std::size_t place = OffsetOf(damaged, c.region, Path(c.package, f, 0), "", 0);
      if (place != std::string::npos && place >= image::kPageSize) at = place;
    }
    ASSERT_NE(at, std::string::npos);
    damaged[at] = static_cast<char>(damaged[at] ^ 1);
    WriteFile(Base(), damaged);
    Upgrade(kChanged);

    std::vector<std::unique_ptr<linuxos::packages::PackageSource>> sources;
    sources.push_back(std::make_unique<linuxos::packages::DpkgSource>(Db()));
    const auto built =
        PackageIndex::Build(linuxos::packages::PresentSources(sources), &*kept, c.overlayPercent);
    ASSERT_TRUE(built);
    EXPECT_TRUE(kept->Damaged()) << "the build read the damaged page";
    EXPECT_FALSE(built->Layered()) << "nothing is built on it";
    const auto fresh = FreshBuild();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(built->FileCount(), fresh->FileCount());
    EXPECT_EQ(AnswersOf(*built, Probes()), AnswersOf(*fresh, Probes()));
  }
}

// Where the table of page sums starts in an image of `size` bytes: one
// sum for each page of what comes before it.
std::size_t SumsAt(std::size_t size) {
  for (std::size_t pages = 1; pages * 8 < size; ++pages) {
    const std::size_t at = size - pages * 8;
    if ((at + image::kPageSize - 1) / image::kPageSize == pages) return at;
  }
  return std::string::npos;
}

// Damage where opening a kept file reads.
enum class Opening {
  kHeaderChecksum,  // the header's last field
  kHeaderCount,     // its count of packages
  kFirstSum,        // the first page's sum
  kLastSum,         // the last page's, which ends the file
  kCutInSums,
  kCutInHeader,
};

void Apply(Opening damage, std::string& bytes) {
  const auto flip = [&](std::size_t at) { bytes[at] = static_cast<char>(bytes[at] ^ 0x20); };
  switch (damage) {
    case Opening::kHeaderChecksum:
      return flip(127);
    case Opening::kHeaderCount:
      return flip(40);
    case Opening::kFirstSum:
      return flip(SumsAt(bytes.size()));
    case Opening::kLastSum:
      return flip(bytes.size() - 3);
    case Opening::kCutInSums:
      return bytes.resize(bytes.size() - 4);
    case Opening::kCutInHeader:
      return bytes.resize(100);
  }
}

TEST_F(DpkgStoreDamageTest, AKeptFileDamagedWhereOpeningReadsIsRefused) {
  struct Case {
    const char* what;
    Target target;
    Opening damage;
  };
  const Case cases[] = {
      {"image: the header's checksum", Target::kWhole, Opening::kHeaderChecksum},
      {"image: the header's count of packages", Target::kWhole, Opening::kHeaderCount},
      {"image: the first page's sum", Target::kWhole, Opening::kFirstSum},
      {"image: the last page's sum", Target::kWhole, Opening::kLastSum},
      {"image: cut within the sums", Target::kWhole, Opening::kCutInSums},
      {"image: cut within the header", Target::kWhole, Opening::kCutInHeader},
      {"overlay: the header's checksum", Target::kOverlay, Opening::kHeaderChecksum},
      {"overlay: the first page's sum", Target::kOverlay, Opening::kFirstSum},
      {"overlay: cut within the sums", Target::kOverlay, Opening::kCutInSums},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Begin("refused" + std::to_string(number++));
    ASSERT_EQ(NewRun(), AnswersOf(*FreshBuild(), Probes()));
    if (c.target == Target::kOverlay) {
      Upgrade(4);
      ASSERT_EQ(NewRun(), AnswersOf(*FreshBuild(), Probes()));
      ASSERT_TRUE(fs::exists(Overlay()));
    }
    const std::string file = c.target == Target::kOverlay ? Overlay() : Base();
    std::string damaged = ReadFile(file);
    ASSERT_NE(SumsAt(damaged.size()), std::string::npos);
    Apply(c.damage, damaged);
    WriteFile(file, damaged);

    const auto opened = linuxos::packages::OpenStoredIndex(Store());
    if (c.target == Target::kWhole) {
      EXPECT_FALSE(opened);
    } else {
      ASSERT_TRUE(opened) << "the image under it alone";
      EXPECT_FALSE(opened->Layered());
    }
    std::optional<PackageIndex> fresh;
    std::optional<PackageIndex> now;
    ExpectRebuiltAndReplaced(file, damaged, fresh, now);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
