// The pacman database (Arch, Manjaro, EndeavourOS) as a package source:
// <database>/local/<package>/desc and files, read by us. Description is
// the package's %DESC%, company the name in its %PACKAGER%.
#pragma once

#include <memory>

#include "os/linux/packages/PackageSource.h"

namespace linuxos::packages {

std::unique_ptr<PackageSource> MakePacmanSource();

}  // namespace linuxos::packages
