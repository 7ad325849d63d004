// Flatpak apps from a hand-made installation tree, with real processes in
// their own mount namespace whose /app is bound from a deploy's files, as
// the sandbox does: the row shows /app/... and the app's texts only when the
// running file is the deployed one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include "AppsTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/apps/Settings.h"

namespace linuxos::apps {
namespace {

using testing::DescriptionOfListener;
using testing::ExecutableOfListener;
using testing::IsolatedSleeper;
using testing::U16;

const std::string kAppId = "org.example.Echo";
const std::string kCommit = "3f2a61b7c0d94e5a8b6c7d8e9f0a1b2c3d4e5f60718293a4b5c6d7e8f9012345";
const std::string kMetainfo =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component type=\"desktop-application\">\n"
    "  <id>org.example.Echo</id>\n  <name>Echo</name>\n  <summary>Answers on a port</summary>\n"
    "  <developer id=\"org.example\"><name>Example Ltd</name></developer>\n</component>\n";
// Put together from kMetainfo: the name, a dash, the summary, a slash, then the developer's name.
const std::string kExpected = "Echo \u2014 Answers on a port / Example Ltd";

std::string DeployIn(const std::string& installation) {
  return installation + "/app/" + kAppId + "/x86_64/master/" + kCommit;
}

// A deploy with the sleeper as /app/bin/echo-server and its metainfo.
bool MakeDeploy(const std::string& installation) {
  // PlaceSleeper goes first because it creates the directories that the two symlinks are placed
  // in. `current` leads to the branch and `active` to the commit, both as relative links. A second
  // call for the same installation returns false, since the links already exist.
  const std::string deploy = DeployIn(installation);
  return testing::PlaceSleeper(deploy + "/files/bin/echo-server") &&
         testing::WriteFile(deploy + "/export/share/metainfo/" + kAppId + ".metainfo.xml",
                            kMetainfo) &&
         ::symlink("master", (installation + "/app/" + kAppId + "/x86_64/current").c_str()) == 0 &&
         ::symlink(kCommit.c_str(),
                   (installation + "/app/" + kAppId + "/x86_64/master/active").c_str()) == 0;
}

// Holds an empty system installation, a home directory and a mount point for the sandbox root;
// each test adds the deploys it needs.
class FlatpakDeploy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "making mount namespaces and a chroot needs root";
    ASSERT_FALSE(tree_.Path().empty());
    system_ = tree_.Path() + "/var/lib/flatpak";
    home_ = tree_.Path() + "/home/user";
    ASSERT_TRUE(testing::MakeDirs(system_));
    ASSERT_TRUE(testing::MakeDirs(home_));
    // SandboxSetup mounts its tmpfs here and does not create the directory itself.
    ASSERT_TRUE(testing::MakeDirs(tree_.Path() + "/root"));
    settings_.Apps(Settings{{system_},
                            "/nonexistent-snap",
                            "/nonexistent-assertions",
                            {tree_.Path() + "/data"},
                            home_});
  }

  // The returned object is built directly in the caller's variable, so the non-copyable sleeper
  // lives as long as that variable. The executable path is resolved after the setup has changed
  // the root, so it means the file under `files`. Every start can use the same scratch directory,
  // because each child mounts over it in its own namespace.
  IsolatedSleeper StartApp(const std::string& files, const std::string& scope = {}) {
    const std::string scratch = tree_.Path() + "/root";
    return IsolatedSleeper([=] { return testing::SandboxSetup(files, scratch); },
                           "/app/bin/echo-server", scope);
  }

  testing::TempTree tree_;
  std::string system_;
  std::string home_;
  ::linuxos::testing::ScopedSettings settings_;
};

TEST_F(FlatpakDeploy, TheSandboxedAppHasItsTextsAndKeepsItsPath) {
  ASSERT_TRUE(MakeDeploy(system_));
  IsolatedSleeper app = StartApp(DeployIn(system_) + "/files");
  ASSERT_TRUE(app.Started());
  // The path stays as the sandbox sees it, not as the deploy's path in the tree.
  EXPECT_EQ(ExecutableOfListener(app.Port()), U16("/app/bin/echo-server"));
  EXPECT_EQ(DescriptionOfListener(app.Port()), U16(kExpected));
}

TEST_F(FlatpakDeploy, AppStreamCollectionComesBeforeTheMetainfo) {
  ASSERT_TRUE(MakeDeploy(system_));
  // Only the summary differs from kMetainfo, so the text in the row shows which source was used.
  const std::string collection =
      "<components><component><id>org.example.Echo</id><name>Echo</name>"
      "<summary>From the collection</summary><developer_name>Example Ltd</developer_name>"
      "</component></components>";
  z_stream s{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string gz(deflateBound(&s, collection.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(collection.data()));
  s.avail_in = static_cast<uInt>(collection.size());
  s.next_out = reinterpret_cast<Bytef*>(gz.data());
  s.avail_out = static_cast<uInt>(gz.size());
  // A single call must finish the stream, which is why the buffer was sized from deflateBound; it
  // is cut to the bytes written afterwards.
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  gz.resize(s.total_out);
  deflateEnd(&s);
  ASSERT_TRUE(testing::WriteFile(
      DeployIn(system_) + "/files/share/app-info/xmls/" + kAppId + ".xml.gz", gz));
  IsolatedSleeper app = StartApp(DeployIn(system_) + "/files");
  ASSERT_TRUE(app.Started());
  EXPECT_EQ(DescriptionOfListener(app.Port()),
            U16("Echo \u2014 From the collection / Example Ltd"));
}

TEST_F(FlatpakDeploy, AfterAnUpdateTheRemovedDeployStillAnswers) {
  ASSERT_TRUE(MakeDeploy(system_));
  IsolatedSleeper app = StartApp(DeployIn(system_) + "/files");
  ASSERT_TRUE(app.Started());
  // Confirms the texts while the deploy is still in place, so that a failure after the rename
  // points to the move.
  ASSERT_EQ(DescriptionOfListener(app.Port()), U16(kExpected));
  // What an update does with the deploy that is still running.
  ASSERT_TRUE(testing::MakeDirs(system_ + "/.removed"));
  // The rename keeps the same files, so the running process and its bind mount are undisturbed,
  // but `active` now points to nothing.
  ASSERT_EQ(::rename(DeployIn(system_).c_str(),
                     (system_ + "/.removed/" + kAppId + "-" + kCommit).c_str()),
            0);
  EXPECT_EQ(DescriptionOfListener(app.Port()), U16(kExpected));
}

TEST_F(FlatpakDeploy, TheOwnersUserInstallationCounts) {
  // The settings list only `system_` as an installation; this one has to be found through the home
  // directory.
  const std::string user = home_ + "/.local/share/flatpak";
  ASSERT_TRUE(MakeDeploy(user));
  IsolatedSleeper app = StartApp(DeployIn(user) + "/files");
  ASSERT_TRUE(app.Started());
  EXPECT_EQ(DescriptionOfListener(app.Port()), U16(kExpected));
}

TEST_F(FlatpakDeploy, AProcessThatOnlyClaimsTheAppGetsNothing) {
  // The real deploy exists too, so matching by application id or commit alone would wrongly give
  // the texts.
  ASSERT_TRUE(MakeDeploy(system_));
  // A look-alike deploy elsewhere: same layout, same commit, another file.
  const std::string fake = tree_.Path() + "/fake/flatpak";
  ASSERT_TRUE(MakeDeploy(fake));
  // Declared before the sleepers, so it is destroyed after them, when the cgroup has no processes
  // left and can be removed.
  struct Scope {
    std::string path;
    ~Scope() { testing::RemoveScope(path); }
  } const scopeDir{testing::MakeScope("app-flatpak-" + kAppId + "-4242.scope")};
  const std::string& scope = scopeDir.path;
  IsolatedSleeper claimed = StartApp(DeployIn(fake) + "/files", scope);
  ASSERT_TRUE(claimed.Started());
  // The path is the same as for the real app, so it cannot be what tells the two apart.
  EXPECT_EQ(ExecutableOfListener(claimed.Port()), U16("/app/bin/echo-server"));
  EXPECT_EQ(DescriptionOfListener(claimed.Port()), U16(""));

  // Outside any sandbox, in the app's scope, running a copy of its file.
  const std::string copy = tree_.Path() + "/elsewhere/echo-server";
  ASSERT_TRUE(testing::PlaceSleeper(copy));
  // This one gets a mount namespace but keeps the ordinary root, so the scope's name is its only
  // link to the app.
  IsolatedSleeper outside([] { return true; }, copy, scope);
  ASSERT_TRUE(outside.Started());
  EXPECT_EQ(DescriptionOfListener(outside.Port()), U16(""));
  // Skipping comes last so that the checks above still run without a scope; an empty one just
  // leaves the sleepers in their current cgroup.
  if (scope.empty()) GTEST_SKIP() << "no writable cgroup2 hierarchy: the scope part was not run";
}

}  // namespace
}  // namespace linuxos::apps
