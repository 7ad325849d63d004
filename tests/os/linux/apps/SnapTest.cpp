// Snaps imitated: a squashfs image loop-mounted at <root>/<name>/<rev>
// (a plain directory where loop devices are missing), its meta/snap.yaml,
// and snapd's assertions under a temporary root. The row of a program run
// from there has the snap's title, summary and publisher; a copy of the
// same program elsewhere gets nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AppsTestSupport.h"
#include "os/linux/RobustnessSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/apps/Settings.h"

namespace linuxos::apps {
namespace {

using testing::DescriptionOfListener;
using testing::U16;

const std::string kYaml =
    "name: echo\nversion: '2.1'\ntitle: Echo\nsummary: Answers on a port\n"
    "apps:\n  echo:\n    command: bin/echo-server\n    summary: not this one\n";
const std::string kExpected = "Echo \u2014 Answers on a port / Maker Inc.";

// mksquashfs run directly, with no shell; false when it is missing or fails.
bool MakeImage(const std::string& dir, const std::string& image) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("mksquashfs", "mksquashfs", dir.c_str(), image.c_str(), "-noappend", "-quiet",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The image on a free loop device, mounted read-only at `at`; the reason
// when it cannot be.
std::string LoopMount(const std::string& image, const std::string& at) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) return "no /dev/loop-control";
  const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
  ::close(control);
  if (number < 0) return "no free loop device";
  const std::string device = "/dev/loop" + std::to_string(number);
  const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (loop < 0) return device + " cannot be opened";
  const int file = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  loop_config config{};
  config.fd = static_cast<__u32>(file);
  config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
  const bool attached = file >= 0 && ::ioctl(loop, LOOP_CONFIGURE, &config) == 0;
  if (file >= 0) ::close(file);
  std::string reason;
  if (!attached) {
    reason = "the loop device refused the image";
  } else if (::mount(device.c_str(), at.c_str(), "squashfs", MS_RDONLY, nullptr) != 0) {
    reason = "squashfs cannot be mounted here";
  }
  ::close(loop);  // with autoclear, the device goes with the mount
  return reason;
}

class Snap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tree_.Path().empty());
    root_ = tree_.Path() + "/snap";
    const std::string assertions = tree_.Path() + "/assertions/asserts-v0";
    ASSERT_TRUE(testing::WriteFile(
        assertions + "/snap-declaration/16/EchoSnapId0123/active",
        "type: snap-declaration\nauthority-id: canonical\nseries: 16\nsnap-id: EchoSnapId0123\n"
        "snap-name: echo\npublisher-id: pub0123\n\nsignature\n"));
    ASSERT_TRUE(testing::WriteFile(
        assertions + "/snap-declaration/16/OtherSnapId/active",
        "type: snap-declaration\nsnap-id: OtherSnapId\nsnap-name: other\npublisher-id: x\n"));
    ASSERT_TRUE(testing::WriteFile(assertions + "/account/pub0123/active",
                                   "type: account\naccount-id: pub0123\ndisplay-name: Maker "
                                   "Inc.\nusername: maker\n\nsignature\n"));
    settings_.Apps(Settings{{tree_.Path() + "/no-flatpak"},
                            root_,
                            tree_.Path() + "/assertions",
                            {tree_.Path() + "/data"},
                            tree_.Path() + "/home"});
    // The snap's content.
    content_ = tree_.Path() + "/content";
    ASSERT_TRUE(testing::PlaceSleeper(content_ + "/bin/echo-server"));
    ASSERT_TRUE(testing::WriteFile(content_ + "/meta/snap.yaml", kYaml));
    revision_ = root_ + "/echo/7";
    ASSERT_TRUE(testing::MakeDirs(revision_));
  }

  void TearDown() override {
    if (mounted_) ::umount2(revision_.c_str(), MNT_DETACH);
  }

  // The revision as a mounted image, or the content itself where images
  // cannot be mounted (the reason is then given).
  std::string Mount() {
    const std::string image = tree_.Path() + "/echo_7.snap";
    if (::geteuid() != 0) return "mounting an image needs root";
    if (!MakeImage(content_, image)) return "mksquashfs is missing or failed";
    std::string reason = LoopMount(image, revision_);
    mounted_ = reason.empty();
    return reason;
  }

  testing::TempTree tree_;
  std::string root_;
  std::string content_;
  std::string revision_;
  bool mounted_ = false;
  ::linuxos::testing::ScopedSettings settings_;
};

TEST_F(Snap, TheRevisionsProgramHasTitleSummaryAndPublisher) {
  const std::string reason = Mount();
  if (!reason.empty()) {
    // The proof and the texts do not depend on the file system.
    ASSERT_EQ(::rmdir(revision_.c_str()), 0);
    ASSERT_EQ(::rename(content_.c_str(), revision_.c_str()), 0);
  }
  const std::string exe = revision_ + "/bin/echo-server";
  linuxos::testing::Sleeper inside(exe);
  ASSERT_TRUE(inside.Started());
  EXPECT_EQ(DescriptionOfListener(inside.Port()), U16(kExpected));

  // The same program outside the snap's revision.
  const std::string copy = tree_.Path() + "/copy/echo-server";
  ASSERT_TRUE(testing::PlaceSleeper(copy));
  linuxos::testing::Sleeper outside(copy);
  ASSERT_TRUE(outside.Started());
  EXPECT_EQ(DescriptionOfListener(outside.Port()), U16(""));

  if (::geteuid() == 0) {
    // Confined as snaps run: in a mount namespace of its own, where the
    // revision is the same file.
    testing::IsolatedSleeper confined([] { return true; }, exe);
    ASSERT_TRUE(confined.Started());
    EXPECT_EQ(DescriptionOfListener(confined.Port()), U16(kExpected));
    // Another file under the revision's path in its own namespace.
    const std::string other = tree_.Path() + "/other";
    ASSERT_TRUE(testing::PlaceSleeper(other + "/bin/echo-server"));
    testing::IsolatedSleeper impostor(
        [&] { return ::mount(other.c_str(), revision_.c_str(), nullptr, MS_BIND, nullptr) == 0; },
        exe);
    ASSERT_TRUE(impostor.Started());
    EXPECT_EQ(DescriptionOfListener(impostor.Port()), U16(""));
  }
  if (!reason.empty()) GTEST_SKIP() << "ran on a plain directory: " << reason;
}

TEST_F(Snap, AMetaFileThatIsNotTheSnapsGivesNothing) {
  struct Case {
    const char* what;
    std::string yaml;
  };
  const Case cases[] = {
      {"another snap's name", "name: other\ntitle: Other\nsummary: s\n"},
      {"not YAML", "\x01\x02"},
  };
  ASSERT_EQ(::rmdir(revision_.c_str()), 0);
  ASSERT_EQ(::rename(content_.c_str(), revision_.c_str()), 0);
  linuxos::testing::Sleeper inside(revision_ + "/bin/echo-server");
  ASSERT_TRUE(inside.Started());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testing::WriteFile(revision_ + "/meta/snap.yaml", c.yaml));
    EXPECT_EQ(DescriptionOfListener(inside.Port()), U16(""));
  }
  // Its own meta again: the change is seen, as for a new revision.
  ASSERT_TRUE(testing::WriteFile(revision_ + "/meta/snap.yaml", kYaml));
  EXPECT_EQ(DescriptionOfListener(inside.Port()), U16(kExpected));
}

}  // namespace
}  // namespace linuxos::apps
