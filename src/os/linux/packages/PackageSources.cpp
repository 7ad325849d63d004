// The fixed list of package sources. A new source is a file behind
// PackageSource.h, its tests, and one line here.
#include "os/linux/packages/DpkgSource.h"
#include "os/linux/packages/PackageSource.h"
#include "os/linux/packages/PacmanSource.h"
#include "os/linux/packages/RpmSource.h"

namespace linuxos::packages {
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

}  // namespace linuxos::packages
