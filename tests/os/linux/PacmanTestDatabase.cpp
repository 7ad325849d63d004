/*
 * Builds three small packages with makepkg, installs them with pacman into a root of its own under
 * a temporary directory, and hands tests the resulting database. Both public functions go through
 * one lazily built World, so whichever is called first pays for the build and later calls reuse
 * it. If a tool is missing or a step fails, the reason is put in the skip field and the paths are
 * not filled in, so a test has to look at skip before it uses them.
 */
#include "os/linux/PacmanTestDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "os/linux/PackageSourceTestSupport.h"
#include "os/linux/ProcessTestSupport.h"

namespace linuxos::testing {
namespace {

// makepkg is a long shell script: a minute on a loaded machine.
constexpr unsigned kToolSeconds = 600;

// One split package, so that makepkg runs once for all three.
constexpr const char* kPkgbuild = R"(pkgbase=vantro-pacman
pkgname=(vantro-delta vantro-epsilon vantro-zeta)
pkgver=1.0
pkgrel=1
pkgdesc="Pacman packages of the Vantro tests"
arch=('any')
license=('MIT')
options=(!strip !zipman !docs !debug !purge)

package_vantro-delta() {
  pkgdesc="Delta listener for tests"
  mkdir -p "$pkgdir/usr/bin" "$pkgdir/usr/share/vantro-delta/empty"
  printf 'x\n' > "$pkgdir/usr/bin/vantro-delta"
}
package_vantro-epsilon() {
  pkgdesc="Epsilon listener for tests"
  mkdir -p "$pkgdir/bin"
  printf 'x\n' > "$pkgdir/bin/vantro-epsilon"
}
package_vantro-zeta() {
  pkgdesc="Zeta listener for tests"
  mkdir -p "$pkgdir/usr/bin"
  printf 'x\n' > "$pkgdir/usr/bin/vantro-zeta"
}
)";

// The packages are built here and carry no signature, so checking is turned off. LocalFileSigLevel
// is the setting that governs files given to pacman -U.
constexpr const char* kConfig =
    "[options]\nArchitecture = auto\nSigLevel = Never\n"
    "LocalFileSigLevel = Never\n";

// The paths in db lie beneath tmp, so the two are kept together and live equally long.
struct World {
  TempDir tmp;
  PacmanDatabase db;
};

// makepkg and pacman share this one log, and the skip messages name it.
std::string Log(const World& world) { return world.tmp.Path() + "/tools.log"; }

// Points the database, cache, log, keyring and hook directories below root, so that a run keeps to
// the test's tree and not to the machine's own pacman state. The configuration is the exception:
// it comes from the world's directory, whatever root is given.
bool RunPacmanIn(const World& world, const std::string& root,
                 const std::vector<std::string>& args) {
  const std::string& tmp = world.tmp.Path();
  std::vector<std::string> argv = {"pacman",
                                   "--root",
                                   root,
                                   "--dbpath",
                                   root + "/var/lib/pacman",
                                   "--config",
                                   tmp + "/pacman.conf",
                                   "--cachedir",
                                   root + "/var/cache/pacman/pkg",
                                   "--logfile",
                                   root + "/pacman.log",
                                   "--gpgdir",
                                   root + "/gnupg",
                                   "--hookdir",
                                   root + "/hooks",
                                   "--noconfirm",
                                   "--nodeps",
                                   "--noscriptlet"};
  // The caller's arguments, operation included, follow the fixed options, as in "pacman --root ...
  // -U file".
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv, {}, kSameUser, kToolSeconds, Log(world));
}

// The static is initialised once, even with several threads calling, and a failure is remembered
// like a success: nothing is tried again in this process. The lambda returns the world from every
// exit, so callers always get a valid reference, with skip telling whether the database is usable.
World& Built() {
  static const std::unique_ptr<World> world = [] {
    auto w = std::make_unique<World>();
    // fakeroot is asked for because makepkg, run as an ordinary user, needs it to pack files as
    // owned by root.
    if (!HaveTool("makepkg") || !HaveTool("pacman") || !HaveTool("fakeroot")) {
      w->db.skip =
          "makepkg, pacman or fakeroot is not installed (scripts/install-deps.sh "
          "installs them)";
      return w;
    }
    if (::geteuid() != 0) {
      w->db.skip = "pacman installs and makepkg's unprivileged build need root";
      return w;
    }
    // makepkg refuses to run as root: it builds as uid 65534 in a tree of its own.
    const std::string build = w->tmp.Path() + "/build";
    // Written before the walk below, so that the file changes owner together with the tree.
    WriteFile(build + "/PKGBUILD", kPkgbuild);
    OpenPathToOthers(w->tmp.Path());
    // The iterator delivers what is in build but not build itself, hence the separate lchown after
    // the loop. makepkg has to create its work, out and src directories there.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(build)) {
      ::lchown(entry.path().c_str(), kNobody, kNobody);
    }
    ::lchown(build.c_str(), kNobody, kNobody);
    // PKGDEST and PKGEXT decide where the packages land and how their names end. The install list
    // below spells out both, so they have to change together.
    const std::vector<std::string> env = {"HOME=" + build,
                                          "BUILDDIR=" + build + "/work",
                                          "PKGDEST=" + build + "/out",
                                          "SRCDEST=" + build + "/src",
                                          "PKGEXT=.pkg.tar",
                                          "PACKAGER=Bea Builder <bea@example.org>"};
    ::chmod(Log(*w).c_str(), 0666);
    // makepkg reads the PKGBUILD in its current directory, and HOME was set to build for this cd.
    if (!RunTool({"sh", "-c",
                  "cd \"$HOME\" && exec makepkg --nodeps --nocheck --noconfirm "
                  "--skipinteg"},
                 env, kNobody, kToolSeconds, Log(*w))) {
      w->db.skip = "makepkg failed; see " + Log(*w);
      return w;
    }
    const std::string root = w->tmp.Path() + "/root";
    WriteFile(w->tmp.Path() + "/pacman.conf", kConfig);
    // pacman does not create its database directory, so it has to exist before the first run.
    std::filesystem::create_directories(root + "/var/lib/pacman");
    std::vector<std::string> install = {"-U"};
    for (const char* name : {"vantro-delta", "vantro-epsilon", "vantro-zeta"}) {
      // makepkg names a file by package, version, release and architecture, here
      // "vantro-delta-1.0-1-any.pkg.tar". A change of pkgver, pkgrel or arch in kPkgbuild has to
      // be repeated here.
      install.push_back(build + "/out/" + name + "-1.0-1-any.pkg.tar");
    }
    if (!RunPacmanIn(*w, root, install)) {
      w->db.skip = "pacman -U failed; see " + Log(*w);
      return w;
    }
    // Filled in last, so a world with these paths is one whose installation succeeded.
    w->db.root = root;
    w->db.dbPath = root + "/var/lib/pacman";
    return w;
  }();
  return *world;
}

}  // namespace

// The root may be another one than the shared database's. Built() is still needed for the
// configuration file and the log, so a first call here can take as long as the whole build.
bool RunPacman(const std::string& root, const std::vector<std::string>& args) {
  return RunPacmanIn(Built(), root, args);
}

const PacmanDatabase& PacmanTestDatabase() { return Built().db; }

}  // namespace linuxos::testing
