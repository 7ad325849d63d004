// A FUSE mount that never answers, laid over an installation's metadata:
// the refresh finishes (in a child under a hard time limit) and that row has
// no text, because nothing on such a mount is ever looked up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "AppsTestSupport.h"
#include "os/linux/RobustnessSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/apps/Mounts.h"
#include "os/linux/apps/Settings.h"

namespace linuxos::apps {
namespace {

// A FUSE file system whose server never reads its requests: any lookup in
// it waits until the descriptor is closed.
class DeadFuse {
 public:
  explicit DeadFuse(const std::string& at) : at_(at) {
    fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    const std::string options =
        "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=0,group_id=0";
    mounted_ = ::mount("vantro-dead", at.c_str(), "fuse.vantro-dead", MS_NOSUID | MS_NODEV,
                       options.c_str()) == 0;
  }
  ~DeadFuse() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    if (fd_ >= 0) ::close(fd_);  // aborts the connection: any waiter is released
  }
  DeadFuse(const DeadFuse&) = delete;
  DeadFuse& operator=(const DeadFuse&) = delete;
  [[nodiscard]] bool Mounted() const { return mounted_; }

 private:
  std::string at_;
  int fd_ = -1;
  bool mounted_ = false;
};

const std::string kAppId = "org.example.Echo";
const std::string kCommit(64, 'c');

TEST(NoWait, AHungFuseMountOverMetadataNeitherStallsNorAnswers) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting FUSE by hand needs root";
  testing::TempTree tree;
  const std::string home = tree.Path() + "/home";
  const std::string deploy =
      home + "/.local/share/flatpak/app/" + kAppId + "/x86_64/master/" + kCommit;
  ASSERT_TRUE(testing::PlaceSleeper(deploy + "/files/bin/echo-server"));
  ASSERT_TRUE(
      testing::WriteFile(deploy + "/export/share/metainfo/" + kAppId + ".metainfo.xml",
                         "<component><id>org.example.Echo</id><name>Echo</name></component>"));
  ASSERT_TRUE(testing::MakeDirs(deploy + "/files/share"));
  ASSERT_TRUE(testing::MakeDirs(tree.Path() + "/root"));
  // The desktop entries too: their directory is on the hung mount.
  ASSERT_TRUE(testing::MakeDirs(home + "/.local/share/applications"));
  ::linuxos::testing::ScopedSettings settings;
  settings.Apps(Settings{{tree.Path() + "/no-system"},
                         tree.Path() + "/no-snap",
                         tree.Path() + "/no-assertions",
                         {home + "/.local/share"},
                         home});
  const std::string files = deploy + "/files";
  const std::string scratch = tree.Path() + "/root";
  testing::IsolatedSleeper app([=] { return testing::SandboxSetup(files, scratch); },
                               "/app/bin/echo-server");
  ASSERT_TRUE(app.Started());
  const std::uint16_t port = app.Port();
  const std::string metainfo = deploy + "/export/share/metainfo/" + kAppId + ".metainfo.xml";
  // Each check runs in a child of its own, so that nothing the first read
  // keeps is what the second one finds.
  const auto check = [port, metainfo](const std::string& expected, bool hung) {
    return linuxos::testing::RunInChild(
        [=]() -> std::string {
          const std::optional<std::u16string> text = testing::DescriptionOfListener(port);
          if (!text) return "the row is missing";
          if (*text != testing::U16(expected)) return "the row's text is not \"" + expected + "\"";
          if (hung && OpenOnLocalMounts(metainfo, O_RDONLY)) return "a hung mount was opened";
          return "";
        },
        false, 20);
  };
  ASSERT_EQ(check("Echo", false), "");

  const DeadFuse overExport(deploy + "/export");
  const DeadFuse overShare(deploy + "/files/share");
  const DeadFuse overEntries(home + "/.local/share/applications");
  if (!overExport.Mounted()) GTEST_SKIP() << "FUSE cannot be mounted here";
  const std::string failure = check("", true);
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace linuxos::apps
