// Flatpak itself: a runtime made from busybox-static, an app whose /app/bin
// program listens on 127.0.0.1 with AppStream metainfo, exported with
// --update-appstream, installed from a file: remote with --no-gpg-verify,
// and started with `flatpak run` (bubblewrap makes its sandbox). There is
// no systemd here, so the app is moved into a hand-made scope. Everything
// lives in a temporary tree (FLATPAK_SYSTEM_DIR, FLATPAK_USER_DIR).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "AppsTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/apps/Settings.h"

namespace linuxos::apps {
namespace {

using testing::DescriptionOfListener;
using testing::ExecutableOfListener;
using testing::U16;

const std::string kAppId = "org.example.Echo";

std::string Metainfo(const std::string& summary) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component type=\"console-application\">\n"
         "  <id>org.example.Echo</id>\n  <metadata_license>CC0-1.0</metadata_license>\n"
         "  <name>Echo</name>\n  <summary>" +
         summary +
         "</summary>\n  <developer id=\"org.example\"><name>Example Ltd</name></developer>\n"
         "</component>\n";
}

class RealFlatpak : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "bubblewrap's sandbox and the scope need root here";
    if (::access("/usr/bin/flatpak", X_OK) != 0) GTEST_SKIP() << "flatpak is not installed";
    if (::access("/bin/busybox", X_OK) != 0) GTEST_SKIP() << "busybox-static is not installed";
    ASSERT_FALSE(tree_.Path().empty());
    t_ = tree_.Path();
    home_ = t_ + "/home";
    env_ = {"FLATPAK_SYSTEM_DIR=" + t_ + "/system",
            "FLATPAK_USER_DIR=" + home_ + "/.local/share/flatpak", "HOME=" + home_};
    if (Run({"bwrap", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "true"}) != 0) {
      GTEST_SKIP() << "bubblewrap cannot make a sandbox in this container";
    }
    settings_.Apps(
        Settings{{t_ + "/system"}, t_ + "/no-snap", t_ + "/no-assertions", {t_ + "/data"}, home_});
  }

  void TearDown() override {
    if (group_ > 0) {
      ::kill(-group_, SIGKILL);
      while (::waitpid(-group_, nullptr, 0) > 0) {
      }
    }
    for (const std::string& scope : scopes_) testing::RemoveScope(scope);
  }

  // Runs a command (no shell) with the tree's Flatpak directories; its exit
  // status, or -1.
  int Run(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const std::string& e : env_) ::putenv(const_cast<char*>(e.c_str()));
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // The runtime, then the app with `summary`, exported to the tree's repo.
  bool BuildApp(const std::string& summary) {
    const std::string app = t_ + "/build-app";
    Run({"rm", "-rf", app});
    return Run({"flatpak", "build-init", app, kAppId, "org.test.Platform", "org.test.Platform",
                "1"}) == 0 &&
           testing::MakeDirs(app + "/files/bin") &&
           testing::WriteFile(app + "/files/share/metainfo/" + kAppId + ".metainfo.xml",
                              Metainfo(summary)) &&
           Run({"cp", VANTRO_TEST_SLEEPER_STATIC, app + "/files/bin/echo-server"}) == 0 &&
           Run({"flatpak", "build-finish", app, "--command=echo-server", "--share=network"}) == 0 &&
           Run({"flatpak", "build-export", "--update-appstream", t_ + "/repo", app, "1"}) == 0;
  }

  bool MakeRepo(const std::string& where) {
    const std::string rt = t_ + "/build-runtime";
    return testing::MakeDirs(rt + "/usr/bin") && testing::MakeDirs(rt + "/files") &&
           Run({"cp", "/bin/busybox", rt + "/usr/bin/busybox"}) == 0 &&
           ::symlink("busybox", (rt + "/usr/bin/sh").c_str()) == 0 &&
           testing::WriteFile(rt + "/metadata",
                              "[Runtime]\nname=org.test.Platform\nruntime=org.test.Platform/"
                              "x86_64/1\nsdk=org.test.Platform/x86_64/1\n") &&
           Run({"flatpak", "build-export", "--runtime", t_ + "/repo", rt, "1"}) == 0 &&
           Run({"flatpak", where, "remote-add", "--no-gpg-verify", "test",
                "file://" + t_ + "/repo"}) == 0 &&
           Run({"flatpak", where, "install", "-y", "--noninteractive", "test",
                "org.test.Platform//1"}) == 0 &&
           BuildApp("Answers on a port") &&
           Run({"flatpak", where, "install", "-y", "--noninteractive", "test", kAppId + "//1"}) ==
               0;
  }

  // `flatpak run` in a process group of its own; the app's port, or 0.
  std::uint16_t Start(const std::string& where) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 0;
    group_ = ::fork();
    if (group_ == 0) {
      ::setpgid(0, 0);
      for (const std::string& e : env_) ::putenv(const_cast<char*>(e.c_str()));
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("flatpak", "flatpak", "run", where.c_str(), kAppId.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(group_, group_);
    ::close(out[1]);
    const std::uint16_t port = testing::ReadPortLine(out[0]);
    ::close(out[0]);
    return port;
  }

  // The app's process (the one whose exe is /app/...) into a scope named as
  // systemd names a Flatpak app's.
  void IntoScope() {
    const std::string scope =
        testing::MakeScope("app-flatpak-" + kAppId + "-" + std::to_string(group_) + ".scope");
    if (scope.empty()) return;
    scopes_.push_back(scope);
    for (pid_t pid = group_; pid < group_ + 64; ++pid) {
      char exe[64] = {};
      const std::string link = "/proc/" + std::to_string(pid) + "/exe";
      if (::readlink(link.c_str(), exe, sizeof exe - 1) > 0 &&
          std::string(exe) == "/app/bin/echo-server") {
        std::ofstream(scope + "/cgroup.procs") << pid << std::flush;
      }
    }
  }

  testing::TempTree tree_;
  std::string t_;
  std::string home_;
  std::vector<std::string> env_;
  std::vector<std::string> scopes_;
  pid_t group_ = -1;
  ::linuxos::testing::ScopedSettings settings_;
};

TEST_F(RealFlatpak, SystemInstallationThenAnUpdateWhileRunning) {
  ASSERT_TRUE(MakeRepo("--system"));
  const std::uint16_t port = Start("--system");
  ASSERT_NE(port, 0) << "flatpak run did not start the app";
  IntoScope();
  EXPECT_EQ(ExecutableOfListener(port), U16("/app/bin/echo-server"));
  EXPECT_EQ(DescriptionOfListener(port), U16("Echo \u2014 Answers on a port / Example Ltd"));

  // An update while it runs: its deploy moves to .removed, and the row
  // keeps the texts of what it runs, not of the new commit.
  ASSERT_TRUE(BuildApp("A newer summary"));
  ASSERT_EQ(Run({"flatpak", "--system", "update", "-y", "--noninteractive", kAppId + "//1"}), 0);
  EXPECT_EQ(DescriptionOfListener(port), U16("Echo \u2014 Answers on a port / Example Ltd"));
}

TEST_F(RealFlatpak, UserInstallation) {
  ASSERT_TRUE(MakeRepo("--user"));
  const std::uint16_t port = Start("--user");
  ASSERT_NE(port, 0) << "flatpak run did not start the app";
  EXPECT_EQ(DescriptionOfListener(port), U16("Echo \u2014 Answers on a port / Example Ltd"));
}

}  // namespace
}  // namespace linuxos::apps
