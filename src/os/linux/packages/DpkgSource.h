// The Debian package database as a package source: "status" for the
// installed packages' summaries and maintainers, "info/<package>.list" for
// their files, "diversions" for where some of them really are. Each .list
// is a part of its own, so after an upgrade only the lists that changed
// (and "status") are read again; a part's stamp holds the diversions it
// was read under, so a change of those reads every list again.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "os/linux/packages/PackageSource.h"

namespace linuxos::packages {

class DpkgSource final : public PackageSource {
 public:
  // The database at `root`; "" looks where the list of sources says
  // (DatabaseDirs).
  explicit DpkgSource(std::string root = {}) : root_(std::move(root)) {}

  [[nodiscard]] std::string_view Name() const override { return "dpkg"; }
  [[nodiscard]] bool Present() const override;
  [[nodiscard]] std::string Stamp() const override;
  bool Read(PackageSink& sink) const override;

 private:
  [[nodiscard]] std::string Root() const;

  std::string root_;
};

std::unique_ptr<PackageSource> MakeDpkgSource();

}  // namespace linuxos::packages
