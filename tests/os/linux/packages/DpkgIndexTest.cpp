// The package index over package sources, against real files: aliases of
// the database matched by text, the order of sources, incremental builds
// equal to full ones, and listed paths of any length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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
using linuxos::packages::DpkgSource;
using linuxos::packages::PackageIndex;
using linuxos::packages::PackageSource;
using linuxos::packages::SourceState;
using linuxos::testing::AnswersOf;
using linuxos::testing::ReplaceFile;
using linuxos::testing::RunInChild;
using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

std::string Stanza(const std::string& package, const std::string& summary,
                   const std::string& status = "install ok installed") {
  return "Package: " + package + "\nStatus: " + status +
         "\nArchitecture: all\nMaintainer: " + package + " Team <" + package +
         "@example.org>\nDescription: " + summary + "\n\n";
}

// Past any real share of the base: an overlay whenever one can be made.
constexpr unsigned kAlwaysOverlay = 100000;

std::vector<SourceState> StatesOf(const std::vector<std::unique_ptr<PackageSource>>& sources) {
  return linuxos::packages::PresentSources(sources);
}

std::vector<std::unique_ptr<PackageSource>> DpkgAt(const std::vector<std::string>& roots) {
  std::vector<std::unique_ptr<PackageSource>> sources;
  for (const std::string& root : roots) sources.push_back(std::make_unique<DpkgSource>(root));
  return sources;
}

TEST(DpkgIndexTest, PathsAreMappedThroughTheDatabasesAliasesByTextOnly) {
  const TempDir tmp;
  const std::string root = tmp.Path();
  fs::create_directories(root + "/real/sub");
  fs::create_directory_symlink("real", root + "/alias");
  fs::create_directory_symlink("sub", root + "/real/deep");
  const std::string db = root + "/db";
  WriteFile(db + "/status", Stanza("hello", "greets"));
  WriteFile(db + "/info/hello.list", root + "/alias\n" + root + "/alias/hello\n" + root +
                                         "/alias/deep\n" + root + "/alias/deep/tool\n" + root +
                                         "/real/direct\n");
  const auto built = PackageIndex::Build(db, "s");
  ASSERT_TRUE(built);
  const std::string store = root + "/store";
  ASSERT_TRUE(linuxos::packages::StoreIndex(store, *built));
  const auto loaded = linuxos::packages::LoadStoredIndex(store, "s");
  ASSERT_TRUE(loaded);

  // From here on the links are gone or new: an answer that needs them
  // would have to look the asked path up on the file system.
  fs::remove(root + "/alias");
  fs::remove(root + "/real/deep");
  fs::create_directory_symlink("real", root + "/late");
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/real/hello", "greets / hello Team"},
      {"/alias/hello", "greets / hello Team"},      // one alias
      {"/alias/deep/tool", "greets / hello Team"},  // two, one after the other
      {"/real/deep/tool", "greets / hello Team"},
      {"/real/sub/tool", "greets / hello Team"},
      {"/real/direct", "greets / hello Team"},
      {"/alias/direct", "greets / hello Team"},
      {"/late/hello", ""},  // a link the database never went through
      {"/alias", ""},       // directories, and links to them, are no package's file
      {"/alias/deep", ""},
      {"/real/sub", ""},
      {"/alias/missing", ""},
      {"/aliasx/hello", ""},  // a prefix only at a '/'
  };
  for (const PackageIndex* index : {&*built, &*loaded}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(AnswersOf(*index, {root + c.path})[0], c.expected);
    }
  }
}

TEST(DpkgIndexTest, TheFirstSourceThatListsAPathAnswers) {
  const TempDir tmp;
  const std::string a = tmp.Path() + "/a";
  const std::string b = tmp.Path() + "/b";
  const std::string files = tmp.Path() + "/files";
  WriteFile(a + "/status", Stanza("one", "from a"));
  WriteFile(a + "/info/one.list", files + "/shared\n" + files + "/only-a\n");
  WriteFile(b + "/status", Stanza("two", "from b"));
  WriteFile(b + "/info/two.list", files + "/shared\n" + files + "/only-b\n");
  const std::vector<std::string> paths = {files + "/shared", files + "/only-a", files + "/only-b"};
  struct Case {
    std::vector<std::string> roots;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{a, b}, {"from a / one Team", "from a / one Team", "from b / two Team"}},
      {{b, a}, {"from b / two Team", "from a / one Team", "from b / two Team"}},
      {{tmp.Path() + "/none", b}, {"from b / two Team", "", "from b / two Team"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roots.front());
    const auto sources = DpkgAt(c.roots);
    const std::vector<SourceState> states = StatesOf(sources);
    const auto index = PackageIndex::Build(states);
    ASSERT_TRUE(index);
    EXPECT_EQ(AnswersOf(*index, paths), c.expected);
    EXPECT_EQ(index->Source(), linuxos::packages::StateOf(states));
  }
  const auto none = DpkgAt({tmp.Path() + "/none"});
  EXPECT_TRUE(StatesOf(none).empty());
  EXPECT_FALSE(PackageIndex::Build(StatesOf(none)));
}

// A small database with a merged-/usr style alias (bin -> usr/bin) that
// each case changes as a package manager would.
class Database {
 public:
  Database() {
    fs::create_directories(Usr() + "/bin");
    fs::create_directory_symlink("usr/bin", tmp_.Path() + "/bin");
    status_ = {
        {"a", Stanza("a", "alpha")}, {"b", Stanza("b", "beta")}, {"c", Stanza("c", "gamma")}};
    WriteStatus();
    WriteList("a", {"/bin/a1", "/bin/a2"});
    WriteList("b", {"/usr/bin/b1", "/usr/bin/moving"});
    WriteList("c", {"/bin/c1", "/usr/share/c/doc"});
  }
  [[nodiscard]] const std::string& Root() const { return tmp_.Path(); }
  [[nodiscard]] std::string Db() const { return Root() + "/db"; }
  [[nodiscard]] std::string Usr() const { return Root() + "/usr"; }
  void SetStatus(const std::string& package, const std::string& summary,
                 const std::string& status = "install ok installed") {
    status_[package] = Stanza(package, summary, status);
    WriteStatus();
  }
  void DropStatus(const std::string& package) {
    status_.erase(package);
    WriteStatus();
  }
  void Remove(const std::string& package) {
    SetStatus(package, "removed", "deinstall ok config-files");
    fs::remove(Db() + "/info/" + package + ".list");
  }
  // "diversions" of {from, to, package} under the root (":" local).
  void Divert(const std::vector<std::vector<std::string>>& entries) {
    std::string text;
    for (const auto& e : entries) text += Root() + e[0] + "\n" + Root() + e[1] + "\n" + e[2] + "\n";
    ReplaceFile(Db() + "/diversions", text);
  }
  void WriteList(const std::string& package, const std::vector<std::string>& files) {
    std::string text = Root() + "/usr\n" + Root() + "/bin\n";
    for (const std::string& f : files) text += Root() + f + "\n";
    ReplaceFile(Db() + "/info/" + package + ".list", text);
  }
  [[nodiscard]] std::vector<std::string> Probes() const {
    std::vector<std::string> paths;
    for (const char* f :
         {"a1", "a2", "a3", "b1", "moving", "c1", "c9", "d1", "a1.orig", "a1.local"}) {
      paths.push_back(Root() + "/bin/" + f);
      paths.push_back(Root() + "/usr/bin/" + f);
    }
    for (const char* p : {"/usr/share/c/doc", "/usr/share/c/doc/inner", "/usr/share/c",
                          "/usr/share/d", "/usr/bin", "/bin", "/usr"})
      paths.push_back(Root() + p);
    return paths;
  }

 private:
  void WriteStatus() {
    std::string text;
    for (const auto& [name, stanza] : status_) text += stanza;
    ReplaceFile(Db() + "/status", text);
  }

  TempDir tmp_;
  std::map<std::string, std::string> status_;
};

TEST(DpkgIncrementalTest, AfterAChangeTheIndexAnswersAsAFullBuild) {
  struct Case {
    const char* name;
    std::function<void(Database&)> change;
    std::function<void(Database&)> before = nullptr;  // the database the kept index is made of
    // Other diversions change what every list stands for: all are read
    // again, and a whole image is made.
    bool overlaid = true;
  };
  // Package d shares paths with a and c: listed by both, or inside what c
  // lists as a file.
  const auto sharing = [](Database& db) {
    db.SetStatus("d", "delta");
    db.WriteList("d", {"/bin/a1", "/usr/share/c/doc/inner", "/usr/share/d"});
  };
  // Package d diverts a's file /bin/a1 to /bin/a1.orig.
  const auto diverting = [](Database& db) {
    db.SetStatus("d", "delta");
    db.WriteList("d", {"/bin/a1", "/bin/d1"});
    db.Divert({{"/bin/a1", "/bin/a1.orig", "d"}});
  };
  const Case cases[] = {
      {"nothing", [](Database&) {}},
      {"install",
       [](Database& db) {
         db.SetStatus("d", "delta");
         db.WriteList("d", {"/bin/d1"});
       }},
      {"upgrade",
       [](Database& db) {
         db.SetStatus("a", "alpha, version 2");
         db.WriteList("a", {"/bin/a1", "/bin/a3"});
       }},
      {"remove",
       [](Database& db) {
         db.SetStatus("c", "gamma", "deinstall ok config-files");
         fs::remove(db.Db() + "/info/c.list");
       }},
      {"a file moves to another package",
       [](Database& db) {
         db.SetStatus("a", "alpha, version 3");
         db.WriteList("b", {"/usr/bin/b1"});
         db.WriteList("a", {"/bin/a1", "/bin/a2", "/usr/bin/moving"});
       }},
      {"a package is gone from status only", [](Database& db) { db.DropStatus("b"); }},
      {"a removal uncovers a path another package also lists", [](Database& db) { db.Remove("a"); },
       sharing},
      {"a removal leaves a path to the first package that lists it",
       [](Database& db) { db.Remove("d"); }, sharing},
      {"a listed file becomes a directory",
       [](Database& db) {
         db.SetStatus("d", "delta");
         db.WriteList("d", {"/usr/share/c/doc/inner"});
       }},
      {"a directory whose files are gone is a file again",
       [](Database& db) { db.WriteList("d", {"/usr/share/d"}); }, sharing},
      {"a package that lists paths twice (through /bin and /usr/bin) is gone",
       [](Database& db) { db.Remove("d"); },
       [](Database& db) {
         db.SetStatus("d", "delta");
         db.WriteList("d", {"/bin/d1", "/usr/bin/d1", "/bin/a1", "/usr/bin/a1"});
       }},
      {"a package read again comes before another that lists the same path",
       [](Database& db) {
         db.WriteList("c", {"/bin/c1", "/usr/share/c/doc", "/usr/share/d"});
       },
       sharing},
      {"a package moves a file into what was a file",
       [](Database& db) {
         db.WriteList("c", {"/bin/c1"});
         db.WriteList("d", {"/usr/share/c/doc/inner", "/usr/share/c/doc"});
       },
       sharing},
      {"a package diverts another's file", diverting, nullptr, false},
      {"the administrator diverts a file",
       [](Database& db) {
         db.Divert({{"/bin/a1", "/bin/a1.local", ":"}});
       },
       nullptr, false},
      {"a diversion is removed", [](Database& db) { db.Divert({}); }, diverting, false},
      {"the diverting package is removed", [](Database& db) { db.Remove("d"); }, diverting},
      {"diversions written again with the same entries",
       [](Database& db) {
         db.Divert({{"/bin/a1", "/bin/a1.orig", "d"}});
       },
       diverting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database db;
    if (c.before) c.before(db);
    const auto sources = DpkgAt({db.Db()});
    const auto before = PackageIndex::Build(StatesOf(sources));
    ASSERT_TRUE(before);
    const std::string store = db.Root() + "/store";
    ASSERT_TRUE(linuxos::packages::StoreIndex(store, *before));
    const auto kept = linuxos::packages::OpenStoredIndex(store);
    ASSERT_TRUE(kept);

    c.change(db);
    const std::vector<SourceState> states = StatesOf(sources);
    const auto full = PackageIndex::Build(states);
    // Whole images, and overlays over the kept one whatever their size.
    const auto fromMemory = PackageIndex::Build(states, &*before, 0);
    const auto fromFile = PackageIndex::Build(states, &*kept, 0);
    const auto overMemory = PackageIndex::Build(states, &*before, kAlwaysOverlay);
    const auto overFile = PackageIndex::Build(states, &*kept, kAlwaysOverlay);
    ASSERT_TRUE(full && fromMemory && fromFile && overMemory && overFile);
    EXPECT_FALSE(fromMemory->Layered() || fromFile->Layered());
    EXPECT_EQ(overMemory->Layered(), c.overlaid);
    EXPECT_EQ(overFile->Layered(), c.overlaid);
    const std::vector<std::string> expected = AnswersOf(*full, db.Probes());
    for (const PackageIndex* index : {&*fromMemory, &*fromFile, &*overMemory, &*overFile}) {
      EXPECT_EQ(AnswersOf(*index, db.Probes()), expected);
      EXPECT_EQ(index->FileCount(), full->FileCount());
      EXPECT_EQ(index->Source(), full->Source());
      // And each serves as the base of the next build, whole or overlaid.
      for (const unsigned percent : {0U, kAlwaysOverlay}) {
        const auto again = PackageIndex::Build(states, index, percent);
        ASSERT_TRUE(again);
        EXPECT_EQ(AnswersOf(*again, db.Probes()), expected);
        EXPECT_EQ(again->FileCount(), full->FileCount());
      }
    }
  }
}

// Changes one after another, each kept as the program keeps it: an
// overlay over the same kept image while they stay small, the whole image
// made again (and the overlay removed) when they do not.
TEST(DpkgIncrementalTest, ChangesInARowAreKeptAsOverlaysOverOneImage) {
  struct Step {
    const char* name;
    std::function<void(Database&)> change;
    unsigned overlayPercent;
  };
  const Step steps[] = {
      {"install",
       [](Database& db) {
         db.SetStatus("d", "delta");
         db.WriteList("d", {"/bin/a1", "/bin/d1", "/usr/share/c/doc/inner"});
       },
       kAlwaysOverlay},
      {"upgrade",
       [](Database& db) {
         db.SetStatus("a", "alpha, version 2");
         db.WriteList("a", {"/bin/a1", "/bin/a3"});
       },
       kAlwaysOverlay},
      {"the first of two packages listing a path removed", [](Database& db) { db.Remove("a"); },
       kAlwaysOverlay},
      {"upgraded again, now whole",
       [](Database& db) {
         db.SetStatus("d", "delta, version 2");
         db.WriteList("d", {"/bin/d1", "/usr/bin/moving"});
       },
       0},
      {"reinstall over the new image",
       [](Database& db) {
         db.SetStatus("a", "alpha, version 3");
         db.WriteList("a", {"/bin/a1", "/usr/share/c/doc/inner"});
       },
       kAlwaysOverlay},
      {"a package gone from status only", [](Database& db) { db.DropStatus("c"); }, kAlwaysOverlay},
  };
  Database db;
  const auto sources = DpkgAt({db.Db()});
  const std::string store = db.Root() + "/store";
  const std::string base = store + "/dpkg-index";
  const std::string overlay = store + "/dpkg-index-overlay";
  const auto first = PackageIndex::Build(StatesOf(sources));
  ASSERT_TRUE(first && linuxos::packages::StoreIndex(store, *first));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const auto kept = linuxos::packages::OpenStoredIndex(store);
    ASSERT_TRUE(kept);
    struct stat before {};
    ASSERT_EQ(::stat(base.c_str(), &before), 0);
    step.change(db);
    const std::vector<SourceState> states = StatesOf(sources);
    const auto full = PackageIndex::Build(states);
    const auto built = PackageIndex::Build(states, &*kept, step.overlayPercent);
    ASSERT_TRUE(full && built);
    EXPECT_EQ(built->Layered(), step.overlayPercent != 0);
    ASSERT_TRUE(linuxos::packages::StoreIndex(store, *built));
    const auto loaded = linuxos::packages::LoadStoredIndex(store, full->Source());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Layered(), built->Layered());
    const std::vector<std::string> expected = AnswersOf(*full, db.Probes());
    EXPECT_EQ(AnswersOf(*built, db.Probes()), expected);
    EXPECT_EQ(AnswersOf(*loaded, db.Probes()), expected);
    EXPECT_EQ(loaded->FileCount(), full->FileCount());

    struct stat after {};
    ASSERT_EQ(::stat(base.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, built->Layered())
        << "the image is kept under an overlay";
    EXPECT_EQ(fs::exists(overlay), built->Layered()) << "a new image removes the overlay";
  }
}

// A damaged overlay is passed over: the image under it is then an index
// of an older state, and the index built on it answers as a full build.
TEST(DpkgIncrementalTest, ADamagedOverlayIsPassedOver) {
  struct Case {
    const char* name;
    std::function<void(const std::string& overlay)> damage;
  };
  const auto rewrite = [](const std::string& path, const std::function<void(std::string&)>& edit) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    edit(bytes);
    WriteFile(path, bytes);
  };
  const Case cases[] = {
      {"cut short",
       [&](const std::string& p) { rewrite(p, [](std::string& b) { b.resize(b.size() / 2); }); }},
      {"only its header",
       [&](const std::string& p) { rewrite(p, [](std::string& b) { b.resize(64); }); }},
      {"empty", [&](const std::string& p) { rewrite(p, [](std::string& b) { b.clear(); }); }},
      {"another format",
       [&](const std::string& p) { rewrite(p, [](std::string& b) { b[8] = 'x'; }); }},
      {"made for another image",
       [&](const std::string& p) {
         // The same state over an image made anew, which has another id.
         const std::string store = fs::path(p).parent_path();
         const auto sources = DpkgAt({fs::path(store).parent_path() / "db"});
         const auto other = PackageIndex::Build(StatesOf(sources));
         ASSERT_TRUE(other);
         const auto over = PackageIndex::Build(StatesOf(sources), &*other, kAlwaysOverlay);
         ASSERT_TRUE(over && over->Layered());
         ASSERT_TRUE(linuxos::packages::StoreIndex(store, *over));
       }},
      {"a directory in its place",
       [&](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database db;
    const auto sources = DpkgAt({db.Db()});
    const std::string store = db.Root() + "/store";
    const auto first = PackageIndex::Build(StatesOf(sources));
    ASSERT_TRUE(first && linuxos::packages::StoreIndex(store, *first));
    const auto kept = linuxos::packages::OpenStoredIndex(store);
    ASSERT_TRUE(kept);
    db.Remove("a");
    db.WriteList("b", {"/usr/bin/b1", "/bin/a1"});
    const std::vector<SourceState> states = StatesOf(sources);
    const auto overlaid = PackageIndex::Build(states, &*kept, kAlwaysOverlay);
    ASSERT_TRUE(overlaid && overlaid->Layered());
    ASSERT_TRUE(linuxos::packages::StoreIndex(store, *overlaid));
    ASSERT_TRUE(linuxos::packages::LoadStoredIndex(store, overlaid->Source()));

    c.damage(store + "/dpkg-index-overlay");
    const auto opened = linuxos::packages::OpenStoredIndex(store);
    ASSERT_TRUE(opened) << "the image under it still opens";
    EXPECT_FALSE(opened->Layered());
    EXPECT_NE(opened->Source(), overlaid->Source());
    const auto full = PackageIndex::Build(states);
    const auto rebuilt = PackageIndex::Build(states, &*opened);
    ASSERT_TRUE(full && rebuilt);
    EXPECT_EQ(AnswersOf(*rebuilt, db.Probes()), AnswersOf(*full, db.Probes()));
  }
}

TEST(DpkgIncrementalTest, OnlyListsThatChangedAreReadAgain) {
  Database db;
  const auto sources = DpkgAt({db.Db()});
  const auto before = PackageIndex::Build(StatesOf(sources));
  ASSERT_TRUE(before);
  // c.list rewritten in place with its size and time kept: its stamp says
  // unchanged, so an incremental build keeps what it had, while a full
  // build reads the new text. The status changes, so it is read again.
  const std::string list = db.Db() + "/info/c.list";
  struct stat st {};
  ASSERT_EQ(::stat(list.c_str(), &st), 0);
  std::string text = db.Root() + "/usr\n" + db.Root() + "/bin\n" + db.Root() + "/bin/c9\n";
  ASSERT_LT(text.size(), static_cast<std::size_t>(st.st_size));
  text += std::string(static_cast<std::size_t>(st.st_size) - text.size() - 1, '/') + "\n";
  WriteFile(list, text);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
  db.SetStatus("c", "gamma, version 2");

  const std::vector<SourceState> states = StatesOf(sources);
  const auto incremental = PackageIndex::Build(states, &*before);
  const auto full = PackageIndex::Build(states);
  ASSERT_TRUE(incremental && full);
  const std::vector<std::string> paths = {db.Root() + "/bin/c1", db.Root() + "/bin/c9"};
  EXPECT_EQ(AnswersOf(*incremental, paths),
            (std::vector<std::string>{"gamma, version 2 / c Team", ""}));
  EXPECT_EQ(AnswersOf(*full, paths), (std::vector<std::string>{"", "gamma, version 2 / c Team"}));
}

// A list is read under the diversions: the same entries written again keep
// what was read of it, other entries make it read again even when the
// list's own stamp did not change.
TEST(DpkgIncrementalTest, ListsAreReadAgainWhenTheDiversionsChange) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> diversions;
    std::vector<std::string> expected;  // a1, a1.orig, a2, c1, c9
  };
  const std::string alpha = "alpha / a Team";
  const std::string gamma = "gamma / c Team";
  const Case cases[] = {
      {"the same entries written again",
       {{"/bin/a1", "/bin/a1.orig", "c"}},
       {gamma, alpha, alpha, gamma, ""}},
      {"one more entry",
       {{"/bin/a1", "/bin/a1.orig", "c"}, {"/bin/a2", "/bin/a2.local", ":"}},
       {gamma, alpha, "", "", gamma}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database db;
    db.Divert({{"/bin/a1", "/bin/a1.orig", "c"}});
    const auto sources = DpkgAt({db.Db()});
    const auto before = PackageIndex::Build(StatesOf(sources));
    ASSERT_TRUE(before);
    // c.list rewritten in place with its size and time kept, as in
    // OnlyListsThatChangedAreReadAgain: only a read sees its new text.
    const std::string list = db.Db() + "/info/c.list";
    struct stat st {};
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    std::string text = db.Root() + "/bin/c9\n";
    text += std::string(static_cast<std::size_t>(st.st_size) - text.size() - 1, '/') + "\n";
    WriteFile(list, text);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
    db.Divert(c.diversions);

    const auto incremental = PackageIndex::Build(StatesOf(sources), &*before);
    ASSERT_TRUE(incremental);
    std::vector<std::string> paths;
    for (const char* p : {"/bin/a1", "/bin/a1.orig", "/bin/a2", "/bin/c1", "/bin/c9"}) {
      paths.push_back(db.Root() + p);
    }
    EXPECT_EQ(AnswersOf(*incremental, paths), c.expected);
  }
}

// The layer itself: a new run after a change takes the kept index as its
// base, reads the status and the changed lists, and keeps the result.
TEST(DpkgIncrementalTest, ANewRunAfterAChangeBuildsOnTheKeptIndex) {
  Database db;
  const std::string store = db.Root() + "/store";
  linuxos::testing::ScopedSettings settings;
  settings.IndexStore(store).Database("dpkg", db.Db());
  linuxos::ForgetPackageIndex();
  const auto describe = [&](const char* path) {
    return GetFileDescription(text::Utf8ToUtf16(db.Root() + path));
  };
  ASSERT_EQ(describe("/bin/c1"), u"gamma / c Team");

  // c.list rewritten in place with its stamp kept, a new package, and a
  // new status: only what changed is read again.
  const std::string list = db.Db() + "/info/c.list";
  struct stat st {};
  ASSERT_EQ(::stat(list.c_str(), &st), 0);
  std::string text = db.Root() + "/bin/c9\n";
  text += std::string(static_cast<std::size_t>(st.st_size) - text.size() - 1, '/') + "\n";
  WriteFile(list, text);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
  db.SetStatus("d", "delta");
  db.WriteList("d", {"/bin/d1"});
  struct stat kept {};
  ASSERT_EQ(::stat((store + "/dpkg-index").c_str(), &kept), 0);

  linuxos::ForgetPackageIndex();  // as a new process finds it
  EXPECT_EQ(describe("/bin/d1"), u"delta / d Team");
  EXPECT_EQ(describe("/bin/c1"), u"gamma / c Team");
  EXPECT_EQ(describe("/bin/c9"), u"");
  struct stat rewritten {};
  ASSERT_EQ(::stat((store + "/dpkg-index").c_str(), &rewritten), 0);
  EXPECT_NE(rewritten.st_ino, kept.st_ino) << "the kept index is replaced whole";
}

// Memory kept while a list is read is in proportion to its size, whatever
// the depth of its paths: deep paths just below the system's limit, and
// one far above it (skipped), built in a child whose peak memory is read.
TEST(DpkgIndexLimitsTest, VeryLongListedPathsBuildInBoundedMemory) {
  const TempDir tmp;
  const std::string db = tmp.Path() + "/db";
  std::string list = tmp.Path() + "/plain\n";
  for (int components : {64000, 16000}) {
    std::string path = tmp.Path();
    for (int i = 0; i < components; ++i) path += "/a";
    list += path + "/f\n";
  }
  std::string deep;  // one of them, to be found
  for (int line = 0; line < 300; ++line) {
    std::string path = tmp.Path() + "/deep" + std::to_string(line);
    while (path.size() < 4000) path += "/c";
    list += path + "/f\n";
    if (line == 7) deep = path + "/f";
  }
  WriteFile(db + "/status", Stanza("deep", "deep paths"));
  WriteFile(db + "/info/deep.list", list);
  WriteFile(tmp.Path() + "/plain", "x");
  constexpr long kMaxGrowthKiB = 64 * 1024;  // the list is 1.3 MB

  const int result = RunInChild(
      [&] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long before = usage.ru_maxrss;
        const auto index = PackageIndex::Build(db, "s");
        ::getrusage(RUSAGE_SELF, &usage);
        const long growth = usage.ru_maxrss - before;
        std::fprintf(stderr, "peak memory grew by %ld KiB\n", growth);
        if (!index) return 2;
        if (!index->Find(tmp.Path() + "/plain") || !index->Find(deep)) return 3;
        return growth > kMaxGrowthKiB ? 4 : 0;
      },
      120);
  EXPECT_EQ(result, 0) << "2: no index, 3: a file missing, 4: too much memory, 142: time limit";
}

}  // namespace
