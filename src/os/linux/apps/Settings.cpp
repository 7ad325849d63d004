/*
 * Holds the process-wide settings and a count of their replacements, starting at 1 so that a cache
 * that noted 0 is emptied on first use.
 */
#include "os/linux/apps/Settings.h"

#include <utility>

namespace linuxos::apps {
namespace {

Settings& Current() {
  static Settings settings;
  return settings;
}

unsigned& Generation() {
  static unsigned generation = 1;
  return generation;
}

}  // namespace

const Settings& CurrentSettings() { return Current(); }

unsigned SettingsGeneration() { return Generation(); }

void SetSettings(Settings settings) {
  Current() = std::move(settings);
  ++Generation();
}

}  // namespace linuxos::apps
