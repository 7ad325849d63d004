// The rpm source as an attacker and a busy machine meet it: configuration
// files that whoever set HOME or RPM_CONFIGDIR controls, and a database
// another process holds locked. librpm reads its configuration once per
// process, so this binary never loads it itself: every read runs in a
// forked child (under a hard time limit), which loads it afresh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/EnumerateConnections.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/PackageSourceTestSupport.h"
#include "os/linux/packages/RpmSource.h"
#include "os/linux/packages/RpmTestDatabase.h"
#include "text/Utf.h"

namespace {

namespace fs = std::filesystem;
using linuxos::testing::DescribedIn;
using linuxos::testing::InChild;
using linuxos::testing::ReadSource;
using linuxos::testing::TempDir;
using linuxos::testing::WriteFile;

constexpr unsigned kChildSeconds = 60;
constexpr const char* kAlpha = "/usr/bin/vantro-alpha";
constexpr const char* kAlphaText = "Alpha listener for tests / Alpha Corp";

// A hostile configuration: each file, once read, runs a command or Lua that
// leaves a marker file behind.
struct Hostile {
  const char* name;
  // Lays the files out under `home` (and `configDir`) with `marker` as
  // what they would create; the environment the program is started with.
  std::vector<std::string> (*plant)(const std::string& home, const std::string& configDir,
                                    const std::string& marker);
};

std::string ShellMacros(const std::string& marker) {
  return "%_db_backend %(touch " + marker +
         "; echo sqlite)\n"
         "%_dbpath %(touch " +
         marker +
         "; echo /var/lib/rpm)\n"
         "%_rpmlock_path %{lua: io.open('" +
         marker + "', 'w')}\n";
}

const Hostile kHostile[] = {
    {"~/.rpmmacros",
     [](const std::string& home, const std::string&, const std::string& marker) {
       WriteFile(home + "/.rpmmacros", ShellMacros(marker));
       return std::vector<std::string>{"HOME=" + home};
     }},
    {"~/.config/rpm/macros",
     [](const std::string& home, const std::string&, const std::string& marker) {
       WriteFile(home + "/.config/rpm/macros", ShellMacros(marker));
       return std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"};
     }},
    {"~/.rpmrc naming a macro file",
     [](const std::string& home, const std::string&, const std::string& marker) {
       WriteFile(home + "/evil-macros", ShellMacros(marker));
       WriteFile(home + "/.rpmrc", "macrofiles: " + home + "/evil-macros\n");
       return std::vector<std::string>{"HOME=" + home};
     }},
    {"RPM_CONFIGDIR with its own Lua and macros",
     [](const std::string& home, const std::string& configDir, const std::string& marker) {
       WriteFile(configDir + "/init.lua", "io.open('" + marker + "', 'w')\n");
       WriteFile(configDir + "/macros", ShellMacros(marker));
       WriteFile(configDir + "/rpmrc", "");
       return std::vector<std::string>{"HOME=" + home, "RPM_CONFIGDIR=" + configDir};
     }},
};

class RpmTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& db = linuxos::testing::RpmTestDatabase("sqlite");
    if (db.dir.empty()) GTEST_SKIP() << db.skip;
    dir_ = db.dir;
    linuxos::testing::OpenPathToOthers(dir_);
    ASSERT_FALSE(tmp_.Path().empty());
  }

  std::string dir_;
  TempDir tmp_;
};

// Started as root with a user's HOME (sudo -E) or by that user, with any
// of these in place, the program runs nothing and still reads rpm.
TEST_F(RpmTrustTest, AHostileConfigurationRunsNothingAndTheDatabaseIsRead) {
  struct Viewer {
    const char* name;
    uid_t uid;
  };
  std::vector<Viewer> viewers = {{"this user", linuxos::testing::kSameUser}};
  if (::geteuid() == 0) viewers.push_back({"uid 65534", linuxos::testing::kNobody});
  int cases = 0;
  for (const Hostile& h : kHostile) {
    for (const Viewer& v : viewers) {
      SCOPED_TRACE(std::string(h.name) + ", as " + v.name);
      const std::string place = tmp_.Path() + "/case" + std::to_string(cases++);
      const std::string home = place + "/home";
      const std::string marker = place + "/ran";
      fs::create_directories(home);
      fs::create_directories(place + "/config");
      const std::vector<std::string> env = h.plant(home, place + "/config", marker);
      linuxos::testing::OpenPathToOthers(home);
      fs::permissions(place, fs::perms::all);  // the marker could be made by anyone
      const std::string got = InChild(
          [&] {
            for (const std::string& assignment : env) {
              const std::size_t eq = assignment.find('=');
              ::setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
            }
            linuxos::testing::ScopedSettings settings;
            settings.Database("rpm", dir_);
            const auto result = ReadSource(*linuxos::packages::MakeRpmSource());
            return result.read ? DescribedIn(result.dump, kAlpha) : "not read";
          },
          v.uid, kChildSeconds);
      EXPECT_FALSE(fs::exists(marker)) << "the configuration ran a command or Lua";
      EXPECT_EQ(got, kAlphaText);
    }
  }
}

// An sqlite3 shell holding the database in a transaction until it is told
// to end it.
class Holder {
 public:
  Holder(const std::string& database, const std::string& statements) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execlp("sqlite3", "sqlite3", "-batch", database.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    const std::string script = statements + "\nSELECT 'held';\n";
    if (::write(input_, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
      return;
    }
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1) {
      if (c != '\n') {
        line += c;
      } else if (line == "held") {
        held_ = true;
        break;
      } else {
        line.clear();
      }
    }
    ::close(out[0]);
  }
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  [[nodiscard]] bool Held() const { return held_; }
  // Ends the transaction and the shell.
  void Release() {
    if (input_ >= 0) {
      static constexpr char kEnd[] = "ROLLBACK;\n.quit\n";
      static_cast<void>(::write(input_, kEnd, sizeof kEnd - 1));
      ::close(input_);
      input_ = -1;
    }
    if (pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool held_ = false;
};

std::string Describe(const char* path) {
  return text::Utf16ToUtf8(GetFileDescription(text::Utf8ToUtf16(path)));
}

// A refresh while another process holds the database returns at once (the
// child's time limit turns a wait into a failure), and a refresh after the
// holder let go has the rpm descriptions.
TEST_F(RpmTrustTest, AHeldDatabaseNeverHoldsTheRefresh) {
  if (!linuxos::testing::HaveTool("sqlite3")) {
    GTEST_SKIP() << "the sqlite3 shell is not installed (scripts/install-deps.sh installs it)";
  }
  struct Case {
    const char* name;
    const char* statements;
    const char* whileHeld;  // the description while the holder holds it
  };
  // A rollback-journal writer's exclusive lock stops every reader; a WAL
  // writer stops none, unless it took the database for itself alone.
  const Case cases[] = {
      {"rollback journal, exclusive transaction",
       "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE; DELETE FROM Packages WHERE 0;", ""},
      {"write-ahead log, exclusive transaction", "BEGIN EXCLUSIVE;", kAlphaText},
      {"write-ahead log in exclusive locking mode",
       "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM Packages WHERE 0;", ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = tmp_.Path() + "/held" + std::to_string(index++);
    fs::copy(dir_, copy, fs::copy_options::recursive);
    const std::string got = InChild(
        [&] {
          fs::create_directories(copy + "/no-dpkg");
          linuxos::testing::ScopedSettings settings;
          settings.Database("dpkg", copy + "/no-dpkg")
              .Database("pacman", copy + "/no-pacman")
              .IndexStore(copy + "/store")
              .Database("rpm", copy);
          Holder holder(copy + "/rpmdb.sqlite", c.statements);
          if (!holder.Held()) return std::string("the holder did not take the database");
          std::string seen = "held: " + Describe(kAlpha);
          holder.Release();
          linuxos::RecheckPackageIndex();
          seen += "; released: " + Describe(kAlpha);
          // A new process finds the kept index and reads what it lacks.
          linuxos::ForgetPackageIndex();
          seen += "; new process: " + Describe(kAlpha);
          return seen;
        },
        linuxos::testing::kSameUser, kChildSeconds);
    EXPECT_EQ(got, std::string("held: ") + c.whileHeld + "; released: " + kAlphaText +
                       "; new process: " + kAlphaText);
  }
}

}  // namespace
