// The rpm database (Fedora, RHEL, CentOS, openSUSE, Mageia) as a package
// source, read through the host's librpm (RpmLibrary.h). Description is the
// package's Summary, company its Vendor, else the name in its Packager.
#pragma once

#include <memory>
#include <string>

#include "os/linux/packages/PackageSource.h"

namespace linuxos::packages {

std::unique_ptr<PackageSource> MakeRpmSource();

// The directory holding the database: the first of DatabaseDirs("rpm")
// (/usr/lib/sysimage/rpm, /var/lib/rpm) that holds one (rpmdb.sqlite,
// Packages.db or Packages); empty when there is none.
std::string RpmDatabaseDir();

}  // namespace linuxos::packages
