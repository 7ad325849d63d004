// Programs that a desktop entry names, unpacked into an /opt-like
// directory: the row has "Name — Comment"; a process that runs another file
// under the same path in its own mount namespace gets nothing.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "AppsTestSupport.h"
#include "os/linux/RobustnessSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/apps/Settings.h"

namespace linuxos::apps {
namespace {

using testing::DescriptionOfListener;
using testing::U16;

// Each test gets a tree with one copy of the sleeper, and settings that look for applications only
// inside that tree.
class DesktopEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tree_.Path().empty());
    program_ = tree_.Path() + "/opt/echo/bin/echo-server";
    ASSERT_TRUE(testing::PlaceSleeper(program_));
    // The three "no-" paths are never created, so a description can come only from a desktop
    // entry. The data directories are listed with the home one first, which TheDataHomeComesFirst
    // depends on.
    settings_.Apps(Settings{{tree_.Path() + "/no-flatpak"},
                            tree_.Path() + "/no-snap",
                            tree_.Path() + "/no-assertions",
                            {tree_.Path() + "/home/.local/share", tree_.Path() + "/share"},
                            tree_.Path() + "/home"});
  }

  testing::TempTree tree_;
  std::string program_;
  ::linuxos::testing::ScopedSettings settings_;
};

TEST_F(DesktopEntries, TheNamedProgramHasNameAndComment) {
  struct Case {
    const char* what;
    std::string entry;
    // Empty means the row must exist but have no description; a missing row fails the comparison
    // too.
    std::string expected;
  };
  // The arguments after the path in "Exec" do not spoil the match, and quotes around it are
  // accepted. With TryExec the entry matches although Exec names /bin/true, and having no Comment
  // it gives "Echo" without a dash. The bare name equals the program's file name, yet is not
  // enough to match.
  const Case cases[] = {
      {"Exec",
       "[Desktop Entry]\nType=Application\nName=Echo\nComment=Answers on a port\nExec=" + program_ +
           " --serve %U\n",
       "Echo \u2014 Answers on a port"},
      {"Japanese keys",
       "[Desktop Entry]\nName=Echo\nName[ja]=エコー\nComment[ja]=応答する\nExec=\"" + program_ +
           "\"\n",
       "エコー \u2014 応答する"},
      {"TryExec over Exec",
       "[Desktop Entry]\nName=Echo\nTryExec=" + program_ + "\nExec=/bin/true\n", "Echo"},
      {"another program", "[Desktop Entry]\nName=Echo\nExec=/bin/true\n", ""},
      {"a bare name", "[Desktop Entry]\nName=Echo\nExec=echo-server\n", ""},
  };
  // One process serves all the cases: only the entry file changes, so each new text must come from
  // reading it again.
  linuxos::testing::Sleeper running(program_);
  ASSERT_TRUE(running.Started());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file, so no entry from an earlier case remains to match.
    ASSERT_TRUE(testing::WriteFile(tree_.Path() + "/share/applications/echo.desktop", c.entry));
    // The directories are looked at again after a quarter second.
    ::usleep(300'000);
    EXPECT_EQ(DescriptionOfListener(running.Port()), U16(c.expected));
  }
}

TEST_F(DesktopEntries, TheDataHomeComesFirst) {
  ASSERT_TRUE(testing::WriteFile(tree_.Path() + "/share/applications/echo.desktop",
                                 "[Desktop Entry]\nName=System\nExec=" + program_ + "\n"));
  // Both entries name the same program, so only the order of the directories decides between them.
  ASSERT_TRUE(testing::WriteFile(tree_.Path() + "/home/.local/share/applications/echo.desktop",
                                 "[Desktop Entry]\nName=Mine\nExec=" + program_ + "\n"));
  linuxos::testing::Sleeper running(program_);
  ASSERT_TRUE(running.Started());
  EXPECT_EQ(DescriptionOfListener(running.Port()), U16("Mine"));
}

TEST_F(DesktopEntries, AnotherFileUnderThatPathInAnotherNamespaceGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a mount namespace needs root";
  ASSERT_TRUE(testing::WriteFile(tree_.Path() + "/share/applications/echo.desktop",
                                 "[Desktop Entry]\nName=Echo\nExec=" + program_ + "\n"));
  // A second copy has the same bytes but is a different file, so equal contents cannot explain a
  // match.
  const std::string other = tree_.Path() + "/other/echo-server";
  ASSERT_TRUE(testing::PlaceSleeper(other));
  const std::string program = program_;
  // The bind exists only in the child's namespace. Its executable path reads the same as
  // `program_`, while the test process still sees the original file there.
  testing::IsolatedSleeper impostor(
      [&] { return ::mount(other.c_str(), program.c_str(), nullptr, MS_BIND, nullptr) == 0; },
      program_);
  ASSERT_TRUE(impostor.Started());
  EXPECT_EQ(DescriptionOfListener(impostor.Port()), U16(""));
  // The very file, run in a namespace of its own, is still the named one.
  testing::IsolatedSleeper same([] { return true; }, program_);
  ASSERT_TRUE(same.Started());
  EXPECT_EQ(DescriptionOfListener(same.Port()), U16("Echo"));
}

}  // namespace
}  // namespace linuxos::apps
