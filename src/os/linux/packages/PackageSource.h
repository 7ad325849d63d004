// One package database as a source of descriptions: which files belong to
// which installed package, and that package's description and company.
// The index (PackageIndex.h) is built over every source that is present,
// in the order of the one list of sources (PackageSources.def); the first
// source that lists a path answers for it. A new source is its file behind
// this interface, its parser, its tests, and one line in that list, which
// also says where its database is (README: "Adding a package source").
//
// A source reads its own database files only: it never runs a command and
// never looks up a path that a process gave us.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace linuxos::packages {

// What a source reads into. Texts are copied by the sink; views need to
// live only for the call.
class PackageSink {
 public:
  PackageSink() = default;
  PackageSink(const PackageSink&) = delete;
  PackageSink& operator=(const PackageSink&) = delete;
  virtual ~PackageSink() = default;

  // One installed package; the number it returns is what AddFile takes.
  virtual std::uint32_t AddPackage(std::string_view description, std::string_view company) = 0;
  // An absolute path, as the database lists it, of one of its files or
  // directories (the index tells files from directories itself).
  virtual void AddFile(std::uint32_t package, std::string_view path) = 0;

  // A source that reads its database in parts (dpkg: one .list file per
  // package) names each part with a stamp that changes whenever the part
  // does. ReuseUnit adds the part's files for `package` as an index built
  // before read them, and says true, when that index holds the part with
  // the same stamp; otherwise the source calls BeginUnit and reads the part
  // (its files, all of one package, through AddFile). A source that reads
  // its database all at once calls neither and is read again whenever its
  // Stamp changes.
  virtual bool ReuseUnit(std::uint32_t /*package*/, std::string_view /*name*/,
                         std::string_view /*stamp*/) {
    return false;
  }
  virtual void BeginUnit(std::string_view /*name*/, std::string_view /*stamp*/) {}
  // About how many bytes of paths are to come, when a source knows: the
  // sink then makes room once instead of growing as they come.
  virtual void Expect(std::size_t /*bytes*/) {}
};

class PackageSource {
 public:
  PackageSource() = default;
  PackageSource(const PackageSource&) = delete;
  PackageSource& operator=(const PackageSource&) = delete;
  virtual ~PackageSource() = default;

  // "dpkg", "rpm", "pacman": names the source in the kept index.
  [[nodiscard]] virtual std::string_view Name() const = 0;
  // Whether this machine has the database (and, for rpm, the library that
  // reads it). Cheap: a stat or two.
  [[nodiscard]] virtual bool Present() const = 0;
  // Changes whenever the database changes (stat of its files: device,
  // inode, size, modification time); empty when it is not present. Cheap.
  [[nodiscard]] virtual std::string Stamp() const = 0;
  // Every installed package and its files. False when the database cannot
  // be read now (a writer holds it, descriptors ran short): the index then
  // keeps what it knew of this source and reads it again at a later check.
  // A damaged database gives what could be read, and true.
  virtual bool Read(PackageSink& sink) const = 0;
};

// Every source of the list, present or not, in the order in which they
// answer: dpkg, rpm, pacman. Made once; each source asks DatabaseDirs where
// its database is whenever it looks.
const std::vector<std::unique_ptr<PackageSource>>& Sources();

// The source of the list with this Name(); null when there is none.
const PackageSource* SourceNamed(std::string_view name);

// Where the source of this name looks for its database: the directories of
// its line in the list, or the one a test set in their place. Empty for a
// name no source has.
std::vector<std::string> DatabaseDirs(std::string_view source);

// Puts one directory of a test's own in place of those of the source's line
// ("" goes back to them); false, changing nothing, for a name no source has.
// Tests go through testing::ScopedSettings, which puts it back.
bool SetDatabaseDir(std::string_view source, std::string dir);
// The directory SetDatabaseDir put in place, "" when none.
std::string DatabaseDirSet(std::string_view source);

// Changes whenever SetDatabaseDir does, so that the package index is looked
// at again at once.
unsigned SettingsGeneration();

}  // namespace linuxos::packages
