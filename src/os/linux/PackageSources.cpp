// The fixed list of package sources. A new source is a file behind
// PackageSource.h, its tests, and one line here.
#include "os/linux/DpkgSource.h"
#include "os/linux/PackageSource.h"

#if __has_include("os/linux/RpmSource.h")
#include "os/linux/RpmSource.h"
#define VANTRO_HAS_RPM_SOURCE 1
#endif
#if __has_include("os/linux/PacmanSource.h")
#include "os/linux/PacmanSource.h"
#define VANTRO_HAS_PACMAN_SOURCE 1
#endif

namespace linuxos::pkg {
namespace {

std::vector<std::unique_ptr<PackageSource>> MakeSources() {
  std::vector<std::unique_ptr<PackageSource>> sources;
  sources.push_back(MakeDpkgSource());
#ifdef VANTRO_HAS_RPM_SOURCE
  sources.push_back(MakeRpmSource());
#endif
#ifdef VANTRO_HAS_PACMAN_SOURCE
  sources.push_back(MakePacmanSource());
#endif
  return sources;
}

}  // namespace

const std::vector<std::unique_ptr<PackageSource>>& Sources() {
  static const std::vector<std::unique_ptr<PackageSource>> sources = MakeSources();
  return sources;
}

}  // namespace linuxos::pkg
