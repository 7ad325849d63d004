/*
 * Builds tiny packages with rpmbuild and installs them into one database directory per backend.
 * The packages are built once, on first use, and shared by all backends; a database is made when
 * its backend is first asked for and then remembered, failures included. Tests that want to change
 * a database should run rpm on a copy, because the remembered one is handed to every later caller
 * in the process.
 */
#include "os/linux/packages/RpmTestDatabase.h"

#include <filesystem>
#include <map>
#include <memory>

#include "os/linux/ProcessTestSupport.h"
#include "os/linux/packages/PackageSourceTestSupport.h"

namespace linuxos::testing {
namespace {

// Under a loaded machine rpmbuild takes seconds; far more means it hangs.
constexpr unsigned kToolSeconds = 300;

// One row per package; files are created with a line of text, and dirs are packaged as entries of
// their own.
struct TestPackage {
  const char* name;
  const char* summary;
  const char* vendor;  // nullptr: no Vendor tag
  const char* packager;
  std::vector<std::string> files;
  std::vector<std::string> dirs;
};

// The rows differ where the source has a choice to make: alpha and gamma have a vendor, beta has
// only a packager, and alpha also owns a directory and a file under /bin.
const TestPackage kPackages[] = {
    {"vantro-alpha",
     "Alpha listener for tests",
     "Alpha Corp",
     "Pat Packer <pat@example.org>",
     {"/usr/bin/vantro-alpha", "/bin/vantro-alpha-old", "/usr/share/vantro-alpha/data"},
     {"/usr/share/vantro-alpha"}},
    {"vantro-beta",
     "Beta listener for tests",
     nullptr,
     "Bea Builder <bea@example.org>",
     {"/usr/bin/vantro-beta"},
     {}},
    {"vantro-gamma",
     "Gamma listener for tests",
     "Gamma Ltd",
     "Gil Gamma <gil@example.org>",
     {"/usr/bin/vantro-gamma"},
     {}},
};

// The build recipe rpmbuild reads for one package.
std::string BuildRecipe(const TestPackage& p) {
  std::string recipe = std::string("Name: ") + p.name +
                       "\nVersion: 1.0\nRelease: 1\nSummary: " + p.summary +
                       "\nLicense: MIT\nBuildArch: noarch\nPackager: " + p.packager + "\n";
  // The tag is left out altogether for a null vendor, so the package really has none, rather than
  // an empty one.
  if (p.vendor != nullptr) recipe += std::string("Vendor: ") + p.vendor + "\n";
  recipe += "%description\nA package of the Vantro tests.\n%install\n";
  for (const std::string& dir : p.dirs) recipe += "mkdir -p %{buildroot}" + dir + "\n";
  for (const std::string& file : p.files) {
    // The build root starts without these directories. For /usr/bin/vantro-beta the recipe first
    // makes /usr/bin below the build root, then writes the file there.
    const std::string parent = std::filesystem::path(file).parent_path().string();
    recipe += "mkdir -p %{buildroot}" + parent + "\necho x > %{buildroot}" + file + "\n";
  }
  recipe += "%files\n";
  // %dir packages the directory alone. Without it rpm would take in everything below as well, and
  // /usr/share/vantro-alpha/data would be listed twice.
  for (const std::string& dir : p.dirs) recipe += "%dir " + dir + "\n";
  for (const std::string& file : p.files) recipe += file + "\n";
  return recipe;
}

// Kept in a static by Built(), so the directory and the references handed out from the map stay
// valid until the process ends.
struct World {
  TempDir tmp;
  std::string skip;
  std::vector<std::string> rpms;
  std::map<std::string, RpmDatabase> databases;
};

std::string Log(const World& world) { return world.tmp.Path() + "/tools.log"; }

World& Built() {
  static const std::unique_ptr<World> world = [] {
    auto w = std::make_unique<World>();
    if (!HaveTool("rpmbuild") || !HaveTool("rpm")) {
      w->skip = "rpm and rpmbuild are not installed (scripts/install-deps.sh installs them)";
      return w;
    }
    const std::string top = w->tmp.Path() + "/top";
    for (const TestPackage& p : kPackages) {
      const std::string recipeFile = top + "/recipes/" + p.name + ".recipe";
      WriteFile(recipeFile, BuildRecipe(p));
      if (!RunTool({"rpmbuild", "-bb", "--quiet", "--define", "_topdir " + top, recipeFile},
                   {"HOME=" + w->tmp.Path()}, kSameUser, kToolSeconds, Log(*w))) {
        w->skip = "rpmbuild failed; see " + Log(*w);
        return w;
      }
      // rpmbuild names its output from the recipe's version, release and architecture, for example
      // vantro-alpha-1.0-1.noarch.rpm; these must change together with BuildRecipe.
      w->rpms.push_back(top + "/RPMS/noarch/" + p.name + "-1.0-1.noarch.rpm");
    }
    return w;
  }();
  return *world;
}

}  // namespace

bool RunRpm(const std::string& backend, const std::string& dir,
            const std::vector<std::string>& args) {
  World& world = Built();
  // The backend is set on the command line, so it takes precedence over the machine's own rpm
  // configuration.
  std::vector<std::string> argv = {"rpm", "--define", "_db_backend " + backend, "--dbpath", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv, {"HOME=" + world.tmp.Path()}, kSameUser, kToolSeconds, Log(world));
}

const RpmDatabase& RpmTestDatabase(const std::string& backend) {
  World& world = Built();
  // An entry that already exists is returned as it is, whether it holds a directory or a skip
  // reason, so a failed backend is not tried again. Adding another backend does not move existing
  // map entries, so earlier references stay good.
  auto [it, added] = world.databases.try_emplace(backend);
  RpmDatabase& db = it->second;
  if (!added) return db;
  if (!world.skip.empty()) {
    db.skip = world.skip;
    return db;
  }
  const std::string dir = world.tmp.Path() + "/db-" + backend;
  std::filesystem::create_directories(dir);
  // With --justdb only the database is written and no packaged file lands on the machine; --nodeps
  // is needed because the new database holds nothing that could meet a dependency.
  std::vector<std::string> install = {"-i", "--justdb", "--nodeps", "--noscripts"};
  install.insert(install.end(), world.rpms.begin(), world.rpms.end());
  const bool installed = RunRpm(backend, dir, install);
  // rpm falls back to a dummy database for a backend it was built without.
  const char* file = backend == "ndb" ? "/Packages.db" : "/rpmdb.sqlite";
  // The exit status alone is not enough: the backend's own file must be there too. A further
  // backend would need its file name added above.
  if (!installed || !std::filesystem::exists(dir + file)) {
    db.skip = "this rpm cannot write a " + backend + " database; see " + Log(world);
    return db;
  }
  db.dir = dir;
  return db;
}

}  // namespace linuxos::testing
