// Where the installed-app sources are looked for. The program keeps the
// defaults; tests point each at a tree of their own for a scope.
#pragma once

#include <string>
#include <vector>

namespace linuxos::apps {

struct Settings {
  // Flatpak's system installations. Empty: /var/lib/flatpak and the Path= of
  // each /etc/flatpak/installations.d/*.conf.
  std::vector<std::string> systemInstallations;
  std::string snapRoot = "/snap";
  std::string assertionsRoot = "/var/lib/snapd/assertions";
  // The viewer's XDG data directories. Empty: $XDG_DATA_HOME (or
  // ~/.local/share) and $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
  std::vector<std::string> dataDirs;
  // Every user's home directory. Empty: the password database's.
  std::string homeOverride;
};

const Settings& CurrentSettings();

// Changes with every change of the settings, so that what was read under
// others is read again.
unsigned SettingsGeneration();

// `cache`, emptied first when the settings changed since `generation` was
// noted: what was read under other settings is read again.
template <typename Cache>
Cache& ForCurrentSettings(Cache& cache, unsigned& generation) {
  if (generation != SettingsGeneration()) {
    cache.clear();
    generation = SettingsGeneration();
  }
  return cache;
}

// Replaces the settings (tests do it through their one scoped helper,
// which puts the previous ones back).
void SetSettings(Settings settings);

}  // namespace linuxos::apps
