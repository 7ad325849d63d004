// Diversions as dpkg makes them: two real packages built with dpkg-deb and
// installed with dpkg into a root of the test's own, one diverting the
// other's file with dpkg-divert. Each path answers for the package whose
// file is there, in a full build, in one from the index before the change
// (its unchanged .list files taken over from it) and over the kept index.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/linux/packages/DpkgSource.h"
#include "os/linux/packages/DpkgTestSupport.h"
#include "os/linux/packages/IndexStore.h"
#include "os/linux/packages/PackageIndex.h"
#include "os/linux/packages/PackageSourceTestSupport.h"

namespace {

namespace fs = std::filesystem;
using linuxos::packages::PackageIndex;
using linuxos::testing::AnswersOf;
using linuxos::testing::HaveTool;
using linuxos::testing::kSameUser;
using linuxos::testing::ReadFile;
using linuxos::testing::RunTool;
using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

// dpkg takes a second or two on a loaded machine; far more means it hangs.
constexpr unsigned kToolSeconds = 120;
// Past any real share of the base: an overlay whenever one can be made.
constexpr unsigned kAlwaysOverlay = 100000;

constexpr const char* kTool = "/usr/bin/vantro-div-tool";
constexpr const char* kBase = "Base tool for tests / Base Team";
constexpr const char* kWrap = "Wrapper of the base tool / Wrap Team";

// ldconfig and start-stop-daemon, which dpkg wants to find, are in sbin.
const std::vector<std::string> kEnv = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};

enum class Step {
  InstallBase,
  InstallWrap,
  RemoveWrap,
  DivertByWrap,  // as the wrapper's preinst does, before it is unpacked
  UndivertByWrap,
  DivertLocally,
  UndivertLocally,
};

// A root with its own dpkg database, and the two packages.
class Root {
 public:
  Root() {
    fs::create_directories(Db() + "/info");
    fs::create_directories(Db() + "/updates");
    fs::create_directories(Db() + "/triggers");
    WriteFile(Db() + "/status", "");
  }
  [[nodiscard]] std::string Dir() const { return tmp_.Path() + "/root"; }
  [[nodiscard]] std::string Db() const { return Dir() + "/var/lib/dpkg"; }
  [[nodiscard]] std::string Log() const { return tmp_.Path() + "/tools.log"; }
  [[nodiscard]] std::string Store() const { return tmp_.Path() + "/store"; }

  // Both packages ship the tool; the base also a file nobody diverts.
  bool BuildPackages() {
    return Package("vantro-div-base", "Base tool for tests", "Base Team",
                   {kTool, "/usr/share/vantro-div/base.txt"}) &&
           Package("vantro-div-wrap", "Wrapper of the base tool", "Wrap Team", {kTool});
  }

  bool Run(Step step) {
    const std::string root = "--root=" + Dir();
    const std::string tool = kTool;
    switch (step) {
      case Step::InstallBase:
        return Tool({"dpkg", root, "--install", Deb("vantro-div-base")});
      case Step::InstallWrap:
        return Tool({"dpkg", root, "--install", Deb("vantro-div-wrap")});
      case Step::RemoveWrap:
        return Tool({"dpkg", root, "--remove", "vantro-div-wrap"});
      case Step::DivertByWrap:
        return Tool({"dpkg-divert", root, "--package", "vantro-div-wrap", "--rename", "--divert",
                     tool + ".base", "--add", tool});
      case Step::UndivertByWrap:
        return Tool({"dpkg-divert", root, "--package", "vantro-div-wrap", "--rename", "--divert",
                     tool + ".base", "--remove", tool});
      case Step::DivertLocally:
        return Tool({"dpkg-divert", root, "--local", "--rename", "--divert", tool + ".local",
                     "--add", tool});
      case Step::UndivertLocally:
        return Tool({"dpkg-divert", root, "--local", "--rename", "--divert", tool + ".local",
                     "--remove", tool});
    }
    return false;
  }

 private:
  [[nodiscard]] std::string Deb(const std::string& name) const {
    return tmp_.Path() + "/" + name + ".deb";
  }
  bool Tool(const std::vector<std::string>& argv) const {
    return RunTool(argv, kEnv, kSameUser, kToolSeconds, Log());
  }
  bool Package(const std::string& name, const std::string& summary, const std::string& maker,
               const std::vector<std::string>& files) const {
    const std::string tree = tmp_.Path() + "/build/" + name;
    WriteFile(tree + "/DEBIAN/control",
              "Package: " + name + "\nVersion: 1.0\nArchitecture: all\nMaintainer: " + maker +
                  " <team@example.org>\nDescription: " + summary +
                  "\n A package of the vantro tests.\n");
    for (const std::string& file : files) WriteFile(tree + file, name + "\n");
    return Tool({"dpkg-deb", "--root-owner-group", "--build", tree, Deb(name)});
  }

  TempDir tmp_;
};

std::vector<std::string> Probes() {
  const std::string tool = kTool;
  return {tool, tool + ".base", tool + ".local", "/usr/share/vantro-div/base.txt"};
}

TEST(DpkgDiversionTest, EachPathAnswersForThePackageWhoseFileIsThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "dpkg installs into a root of its own only as root";
  for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-divert"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  struct Case {
    const char* name;
    std::vector<Step> before;  // the database the previous index is made of
    std::vector<Step> change;
    std::vector<std::string> expected;  // for Probes()
    // Other diversions change what every list stands for: all are read
    // again, and a whole image is made.
    bool overlaid = false;
  };
  const Case cases[] = {
      {"another package diverts the file",
       {Step::InstallBase},
       {Step::DivertByWrap, Step::InstallWrap},
       {kWrap, kBase, "", kBase}},
      {"the administrator diverts the file",
       {Step::InstallBase},
       {Step::DivertLocally},
       {"", "", kBase, kBase}},
      {"the diverting package and its diversion are removed",
       {Step::InstallBase, Step::DivertByWrap, Step::InstallWrap},
       {Step::RemoveWrap, Step::UndivertByWrap},
       {kBase, "", "", kBase}},
      {"the diverting package is removed, its diversion left behind",
       {Step::InstallBase, Step::DivertByWrap, Step::InstallWrap},
       {Step::RemoveWrap},
       {"", kBase, "", kBase},
       true},
      {"the local diversion is removed",
       {Step::InstallBase, Step::DivertLocally},
       {Step::UndivertLocally},
       {kBase, "", "", kBase}},
      {"a local diversion replaced by a package's",
       {Step::InstallBase, Step::DivertLocally},
       {Step::UndivertLocally, Step::DivertByWrap, Step::InstallWrap},
       {kWrap, kBase, "", kBase}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Root root;
    ASSERT_TRUE(root.BuildPackages()) << ReadFile(root.Log());
    if (!root.Run(Step::InstallBase)) {
      GTEST_SKIP() << "dpkg cannot install into a root of its own here: " << ReadFile(root.Log());
    }
    for (const Step step : c.before) {
      if (step != Step::InstallBase) {
        ASSERT_TRUE(root.Run(step)) << ReadFile(root.Log());
      }
    }
    std::vector<std::unique_ptr<linuxos::packages::PackageSource>> sources;
    sources.push_back(std::make_unique<linuxos::packages::DpkgSource>(root.Db()));
    const auto before = PackageIndex::Build(linuxos::packages::PresentSources(sources));
    ASSERT_TRUE(before);
    ASSERT_TRUE(linuxos::packages::StoreIndex(root.Store(), *before));
    const auto kept = linuxos::packages::OpenStoredIndex(root.Store());
    ASSERT_TRUE(kept);

    for (const Step step : c.change) ASSERT_TRUE(root.Run(step)) << ReadFile(root.Log());
    const auto states = linuxos::packages::PresentSources(sources);
    ASSERT_EQ(states.size(), 1u);
    const auto full = PackageIndex::Build(states);
    ASSERT_TRUE(full);
    // dpkg-divert writes "diversions" only: that is a change of the database.
    EXPECT_NE(full->Source(), before->Source());
    EXPECT_EQ(AnswersOf(*full, Probes()), c.expected) << "a full build";
    for (const unsigned percent : {0U, kAlwaysOverlay}) {
      SCOPED_TRACE(percent == 0 ? "whole" : "overlay");
      for (const PackageIndex* previous : {&*before, &*kept}) {
        const auto built = PackageIndex::Build(states, previous, percent);
        ASSERT_TRUE(built);
        EXPECT_EQ(built->Layered(), percent != 0 && c.overlaid);
        EXPECT_EQ(AnswersOf(*built, Probes()), c.expected) << "built on the previous index";
        EXPECT_EQ(built->FileCount(), full->FileCount());
      }
    }
  }
}

// The diversions file as it may be found, read by a child under a time
// limit (a FIFO must not make it wait): what could be read is used, an odd
// file is no diversion, and a file past the size cap gives its beginning.
TEST(DpkgDiversionFileTest, OddFilesGiveWhatCouldBeRead) {
  const TempDir tmp;
  const std::string db = tmp.Path() + "/db";
  WriteFile(db + "/status",
            "Package: a\nStatus: install ok installed\nMaintainer: A <a@x>\nDescription: "
            "alpha\n\nPackage: w\nStatus: install ok installed\nMaintainer: W <w@x>\n"
            "Description: wrapper\n\n");
  WriteFile(db + "/info/a.list", "/x/tool\n/x/late\n");
  WriteFile(db + "/info/w.list", "/x/other\n");
  const std::string entry = "/x/tool\n/x/tool.a\nw\n";
  std::string huge = entry;
  while (huge.size() <= (std::size_t{4} << 20)) huge += "/pad/p\n/pad/p.x\nw\n";
  huge += "/x/late\n/x/late.a\n:\n";  // past the cap: not read
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::vector<std::string> expected;  // tool, tool.a, late, late.a
  };
  const std::vector<std::string> diverted = {"wrapper / W", "alpha / A", "alpha / A", ""};
  const std::vector<std::string> plain = {"alpha / A", "", "alpha / A", ""};
  const Case cases[] = {
      {"as dpkg writes it", [&](const std::string& p) { WriteFile(p, entry); }, diverted},
      {"missing", [](const std::string&) {}, plain},
      {"empty", [](const std::string& p) { WriteFile(p, ""); }, plain},
      {"cut inside its second group",
       [&](const std::string& p) { WriteFile(p, entry + "/x/late\n/x/la"); }, diverted},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, plain},
      {"a directory", [](const std::string& p) { fs::create_directory(p); }, plain},
      {"a link to a file",
       [&](const std::string& p) {
         WriteFile(p + ".real", entry);
         fs::create_symlink(p + ".real", p);
       },
       plain},
      {"past the size cap", [&](const std::string& p) { WriteFile(p, huge); }, diverted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(db + "/diversions");
    fs::remove_all(db + "/diversions.real");
    c.make(db + "/diversions");
    const std::string answers = linuxos::testing::InChild(
        [&] {
          const auto index = PackageIndex::Build(db, "s");
          if (!index) return std::string("no index");
          std::string out;
          for (const std::string& a :
               AnswersOf(*index, {"/x/tool", "/x/tool.a", "/x/late", "/x/late.a"})) {
            out += a + "|";
          }
          return out;
        },
        kSameUser, 30);
    std::string expected;
    for (const std::string& e : c.expected) expected += e + "|";
    EXPECT_EQ(answers, expected);
  }
}

}  // namespace
