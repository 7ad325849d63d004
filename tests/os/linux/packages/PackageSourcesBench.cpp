// Prints what the first package index build costs (no kept index) on this
// machine with dpkg alone, and with the rpm and pacman sources present as
// well: the tests' real rpm and pacman databases, and a pacman database
// as large as this machine's dpkg database (its packages and files written
// in pacman's format). A benchmark that prints figures; it asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/EnumerateConnections.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessTestSupport.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/DpkgParse.h"
#include "os/linux/packages/PacmanTestDatabase.h"
#include "os/linux/packages/RpmTestDatabase.h"

namespace {

namespace fs = std::filesystem;
using linuxos::testing::TempDir;

// The best of a few first builds: each one as a new process without a kept
// index would do it.
double FirstBuildMs() {
  double best = 1e18;
  for (int run = 0; run < 3; ++run) {
    linuxos::ForgetPackageIndex();
    const auto start = std::chrono::steady_clock::now();
    GetFileDescription(u"/usr/bin/vantro-bench-probe");
    best = std::min(
        best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
  }
  return best;
}

// This machine's dpkg database written as a pacman one; the count of paths.
std::size_t MirrorDpkgAsPacman(const std::string& dbPath) {
  const std::string dpkg = "/var/lib/dpkg";
  const auto status = linuxos::ReadWholeFile(dpkg + "/status");
  if (!status) return 0;
  std::size_t paths = 0;
  fs::create_directories(dbPath + "/local");
  std::ofstream(dbPath + "/local/ALPM_DB_VERSION") << "9\n";
  for (const auto& stanza : linuxos::packages::dpkg::ParseStatus(*status)) {
    if (!linuxos::packages::dpkg::IsInstalled(stanza.status)) continue;
    std::string name(stanza.package);
    auto list = linuxos::ReadWholeFile(dpkg + "/info/" + name + ".list");
    if (!list)
      list = linuxos::ReadWholeFile(dpkg + "/info/" + name + ":" +
                                    std::string(stanza.architecture) + ".list");
    if (!list) continue;
    const std::string dir = dbPath + "/local/" + name + "-1.0-1";
    fs::create_directories(dir);
    std::ofstream(dir + "/desc") << "%NAME%\n"
                                 << name << "\n\n%DESC%\n"
                                 << stanza.description << "\n\n%PACKAGER%\n"
                                 << stanza.maintainer << "\n\n";
    std::ofstream files(dir + "/files");
    files << "%FILES%\n";
    for (std::string_view path : linuxos::packages::dpkg::ParseList(*list)) {
      if (path.size() < 2 || path.front() != '/') continue;
      files << path.substr(1) << "\n";
      ++paths;
    }
    files << "\n";
  }
  return paths;
}

}  // namespace

int main() {
  TempDir tmp;
  const std::string none = tmp.Path() + "/none";
  fs::create_directories(none);
  linuxos::testing::ScopedSettings settings;
  settings.IndexStore("");

  const auto& rpm = linuxos::testing::RpmTestDatabase("sqlite");
  const auto& pacman = linuxos::testing::PacmanTestDatabase();
  const std::string mirror = tmp.Path() + "/pacman-mirror";
  const std::size_t mirrored = MirrorDpkgAsPacman(mirror);

  struct Setup {
    const char* what;
    std::string dpkg;
    std::string rpm;
    std::string pacman;
  };
  const Setup setups[] = {
      {"dpkg alone (this machine)", "/var/lib/dpkg", none, none},
      {"dpkg + the tests' rpm and pacman databases", "/var/lib/dpkg", rpm.dir, pacman.dbPath},
      {"pacman alone, as large as this machine's dpkg", none, none, mirror},
      {"dpkg + that pacman database", "/var/lib/dpkg", rpm.dir, mirror},
  };
  std::printf("first index build, best of 3 (pacman mirror: %zu paths)\n", mirrored);
  double dpkgAlone = 0;
  for (const Setup& s : setups) {
    if (s.rpm.empty() || s.pacman.empty()) {
      std::printf("  %-50s skipped: %s\n", s.what, (rpm.skip + pacman.skip).c_str());
      continue;
    }
    settings.Database("dpkg", s.dpkg).Database("rpm", s.rpm).Database("pacman", s.pacman);
    const double ms = FirstBuildMs();
    if (dpkgAlone == 0) dpkgAlone = ms;
    std::printf("  %-50s %8.1f ms  (%.2fx dpkg alone)\n", s.what, ms, ms / dpkgAlone);
  }
  return 0;
}
