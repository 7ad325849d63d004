/*
 * Asks the Flatpak, snap and desktop-entry lookups in that order for an absolute path's texts,
 * returning the first answer, and joins a name and summary into one description.
 */
#include "os/linux/apps/AppText.h"

#include "os/linux/apps/Sources.h"

namespace linuxos::apps {

std::string Described(const std::string& name, const std::string& summary) {
  if (name.empty()) return summary;
  if (summary.empty()) return name;
  return name + " \u2014 " + summary;
}

std::optional<AppText> AppTextOf(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  if (std::optional<AppText> text = FlatpakTextOf(path)) return text;
  if (std::optional<AppText> text = SnapTextOf(path)) return text;
  return DesktopTextOf(path);
}

}  // namespace linuxos::apps
