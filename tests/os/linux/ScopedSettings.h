// The one way tests change the Linux layer's settings (LinuxOs.h, the
// package databases' directories, packages/PackageSource.h, and where the
// installed apps are looked for, apps/Settings.h): each change
// lasts as long as the object, which puts every setting it changed back as
// it found it on every path out of the test, a failed assertion included.
// When a package setting changed, the index held in memory is dropped as
// well, so that the next test builds its own from its own settings.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/linux/LinuxOs.h"
#include "os/linux/apps/Settings.h"
#include "os/linux/packages/PackageSource.h"

namespace linuxos::testing {

class ScopedSettings {
 public:
  ScopedSettings() = default;
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
  ~ScopedSettings() {
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) (*undo)();
    if (packages_) ForgetPackageIndex();
  }

  ScopedSettings& ProcRoot(std::string root) {
    undo_.emplace_back([saved = linuxos::ProcRoot()] { SetProcRoot(saved); });
    SetProcRoot(std::move(root));
    return *this;
  }

  // `source` is a name of the list of sources ("dpkg", "rpm", "pacman");
  // any other is a mistake in the test, which stops there.
  ScopedSettings& Database(std::string_view source, std::string dir) {
    std::string before = packages::DatabaseDirSet(source);
    if (!packages::SetDatabaseDir(source, std::move(dir))) {
      std::fprintf(stderr, "no package source is named \"%.*s\"\n", static_cast<int>(source.size()),
                   source.data());
      std::abort();
    }
    undo_.emplace_back([name = std::string(source), saved = std::move(before)] {
      packages::SetDatabaseDir(name, saved);
    });
    packages_ = true;
    return *this;
  }

  // Where the installed apps (Flatpak, snaps, desktop entries) are looked for.
  ScopedSettings& Apps(apps::Settings settings) {
    undo_.emplace_back([saved = apps::CurrentSettings()] { apps::SetSettings(saved); });
    apps::SetSettings(std::move(settings));
    return *this;
  }

  ScopedSettings& IndexStore(std::string dir) {
    undo_.emplace_back([saved = IndexStoreDir()] { SetIndexStoreDir(saved); });
    SetIndexStoreDir(std::move(dir));
    packages_ = true;
    return *this;
  }

  ScopedSettings& StampClockAhead(long long seconds) {
    undo_.emplace_back([saved = linuxos::StampClockAhead()] { SetStampClockAhead(saved); });
    SetStampClockAhead(seconds);
    return *this;
  }

 private:
  std::vector<std::function<void()>> undo_;
  bool packages_ = false;
};

}  // namespace linuxos::testing
