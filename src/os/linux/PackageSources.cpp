// The fixed list of package sources. A new source is a file behind
// PackageSource.h, its tests, and one line here.
#include "os/linux/DpkgSource.h"
#include "os/linux/PackageSource.h"
#include "os/linux/PacmanSource.h"
#include "os/linux/RpmSource.h"

namespace linuxos::pkg {
namespace {

std::vector<std::unique_ptr<PackageSource>> MakeSources() {
  std::vector<std::unique_ptr<PackageSource>> sources;
  sources.push_back(MakeDpkgSource());
  sources.push_back(MakeRpmSource());
  sources.push_back(MakePacmanSource());
  return sources;
}

}  // namespace

const std::vector<std::unique_ptr<PackageSource>>& Sources() {
  static const std::vector<std::unique_ptr<PackageSource>> sources = MakeSources();
  return sources;
}

}  // namespace linuxos::pkg
