/*
 * Builds three small packages with makepkg and installs them with pacman into a private root that
 * the tests then read. The work happens inside one static object on first use, and both public
 * functions go through it. Packages come from a locked cache directory when it holds the full set,
 * else from a fresh build whose output is copied there. A step that cannot be done leaves its
 * reason in the skip text and an empty database path, and that result stands for the rest of the
 * process.
 */
#include "os/linux/packages/PacmanTestDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "os/linux/ProcessTestSupport.h"
#include "os/linux/packages/PackageSourceTestSupport.h"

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

// The packages are unsigned, so signature checks are off, both in general and for the local files
// that -U installs.
constexpr const char* kConfig =
    "[options]\nArchitecture = auto\nSigLevel = Never\n"
    "LocalFileSigLevel = Never\n";

struct World {
  TempDir tmp;
  PacmanDatabase db;
};

std::string Log(const World& world) { return world.tmp.Path() + "/tools.log"; }

// Takes the World as a parameter because Built() calls this while its static is still being
// initialised; going through Built() here would enter that initialisation again. Every path pacman
// writes to hangs off root, so the machine's own database, cache and log are not used.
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
  // The caller's operation goes after the fixed options, for example -R vantro-zeta.
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv, {}, kSameUser, kToolSeconds, Log(world));
}

// These names must match pkgname in the recipe: they drive the cache check, the copy and the
// install.
constexpr const char* kPackages[] = {"vantro-delta", "vantro-epsilon", "vantro-zeta"};

// The file name follows from pkgver 1.0, pkgrel 1, arch any and the PKGEXT given to makepkg:
// vantro-delta becomes vantro-delta-1.0-1-any.pkg.tar. A change to one of those has to be made
// here too.
std::string PackageFile(const std::string& dir, const char* name) {
  return dir + "/" + name + "-1.0-1-any.pkg.tar";
}

bool HaveAll(const std::string& dir) {
  for (const char* name : kPackages) {
    if (!std::filesystem::is_regular_file(PackageFile(dir, name))) return false;
  }
  return true;
}

// Every test case runs in a process of its own, so the packages are built
// once per build tree (under the cache directory the test runner sets) and
// taken from there by the other processes; a lock keeps parallel cases
// from running makepkg together. Without that directory each process builds.
class PackageCache {
 public:
  PackageCache() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache == nullptr || cache[0] == '\0') return;
    // The hash of the recipe text is part of the name, so an edited recipe gets a new directory
    // and does not pick up packages built from the old one.
    dir_ = std::string(cache) + "/vantro-test-packages/pacman-" +
           std::to_string(std::hash<std::string_view>{}(kPkgbuild));
    std::error_code error;
    std::filesystem::create_directories(dir_, error);
    // A flock belongs to the open file, which forked children share; O_CLOEXEC keeps the tools
    // from holding it on after this process closes it. If the lock cannot be had, dir_ is emptied,
    // which turns Has() and Keep() off.
    lock_ = ::open((dir_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) dir_.clear();
  }
  // Closing the descriptor gives up the lock.
  ~PackageCache() {
    if (lock_ >= 0) ::close(lock_);
  }
  PackageCache(const PackageCache&) = delete;
  PackageCache& operator=(const PackageCache&) = delete;

  [[nodiscard]] bool Has() const { return !dir_.empty() && HaveAll(dir_); }
  [[nodiscard]] const std::string& Dir() const { return dir_; }
  // Has() wants the whole set, so one missing file leads to a full rebuild while the others are
  // still there; without overwrite_existing, copy_file would report an error for those.
  void Keep(const std::string& built) const {
    if (dir_.empty()) return;
    std::error_code error;
    for (const char* name : kPackages) {
      std::filesystem::copy_file(PackageFile(built, name), PackageFile(dir_, name),
                                 std::filesystem::copy_options::overwrite_existing, error);
    }
  }

 private:
  std::string dir_;
  int lock_ = -1;
};

World& Built() {
  static const std::unique_ptr<World> world = [] {
    auto w = std::make_unique<World>();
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
    // Lives until the lambda returns, so the lock covers the check, the build, the copy and
    // pacman's reading of the cached files. A second process waits in the constructor and then
    // finds the set complete.
    const PackageCache cache;
    // makepkg refuses to run as root: it builds as uid 65534 in a tree of its own.
    const std::string build = w->tmp.Path() + "/build";
    std::string packages = build + "/out";
    if (cache.Has()) {
      packages = cache.Dir();
    } else {
      WriteFile(build + "/PKGBUILD", kPkgbuild);
      // The build user has to reach the tree through the temporary directory. The recipe is
      // written first so that the ownership change below covers it; the iterator does not yield
      // build itself, hence the separate lchown after the loop.
      OpenPathToOthers(w->tmp.Path());
      for (const auto& entry : std::filesystem::recursive_directory_iterator(build)) {
        ::lchown(entry.path().c_str(), kNobody, kNobody);
      }
      ::lchown(build.c_str(), kNobody, kNobody);
      const std::vector<std::string> env = {"HOME=" + build,
                                            "BUILDDIR=" + build + "/work",
                                            "PKGDEST=" + build + "/out",
                                            "SRCDEST=" + build + "/src",
                                            "PKGEXT=.pkg.tar",
                                            "PACKAGER=Bea Builder <bea@example.org>"};
      ::chmod(Log(*w).c_str(), 0666);
      // makepkg reads PKGBUILD from the current directory, so the shell first changes to HOME,
      // which is the build tree.
      if (!RunTool({"sh", "-c",
                    "cd \"$HOME\" && exec makepkg --nodeps --nocheck --noconfirm "
                    "--skipinteg"},
                   env, kNobody, kToolSeconds, Log(*w))) {
        w->db.skip = "makepkg failed; see " + Log(*w);
        return w;
      }
      cache.Keep(packages);
    }
    const std::string root = w->tmp.Path() + "/root";
    WriteFile(w->tmp.Path() + "/pacman.conf", kConfig);
    // pacman does not create a missing database directory under a new root.
    std::filesystem::create_directories(root + "/var/lib/pacman");
    std::vector<std::string> install = {"-U"};
    for (const char* name : kPackages) install.push_back(PackageFile(packages, name));
    if (!RunPacmanIn(*w, root, install)) {
      w->db.skip = "pacman -U failed; see " + Log(*w);
      return w;
    }
    // Set only after the install succeeded, so a non-empty dbPath means the packages are in the
    // database.
    w->db.root = root;
    w->db.dbPath = root + "/var/lib/pacman";
    return w;
  }();
  return *world;
}

}  // namespace

// The root may be a copy of the shared one, so that a test can remove a package without changing
// what other tests see; the configuration and the tool log still come from the shared World.
bool RunPacman(const std::string& root, const std::vector<std::string>& args) {
  return RunPacmanIn(Built(), root, args);
}

const PacmanDatabase& PacmanTestDatabase() { return Built().db; }

}  // namespace linuxos::testing
