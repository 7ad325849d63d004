/*
 * Gathers the directories in which Flatpak apps may be installed, system-wide and per user.
 * Callers report process owners through NoteOwner, and FlatpakInstallations turns the owners noted
 * up to then into home directories, so noting has to come first. Its list is built anew on each
 * call, while the owners and the homes looked up stay for the life of the program.
 */
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "os/linux/apps/Mounts.h"
#include "os/linux/apps/Settings.h"
#include "os/linux/apps/Sources.h"

namespace linuxos::apps {
namespace {

std::set<uid_t>& Owners() {
  static std::set<uid_t> owners;
  return owners;
}

constexpr std::size_t kConfLimit = 64U << 10U;

// The Path= of an installations.d file.
std::vector<std::string> ConfPaths(const std::string& text) {
  std::vector<std::string> paths;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    // "Path=/opt/x" gives "/opt/x"; a relative path and the bare root "Path=/" are passed over.
    if (line.substr(0, 5) == "Path=" && line.size() > 6 && line[5] == '/') {
      paths.emplace_back(line.substr(5));
    }
  }
  return paths;
}

std::string HomeFromPasswd(uid_t uid) {
  std::array<char, 16384> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // An unknown user is no error to getpwuid_r: it returns 0 and leaves `found` null, so both are
  // tested.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::string HomeOf(uid_t uid) {
  const Settings& settings = CurrentSettings();
  // Comes before the map, so an override is never remembered as a user's real home.
  if (!settings.homeOverride.empty()) return settings.homeOverride;
  // Asked once per user for the life of the program: the password database
  // may be a network service.
  static std::map<uid_t, std::string> homes;
  const auto known = homes.find(uid);
  if (known != homes.end()) return known->second;
  // An empty answer is kept as well, so an unknown user is not asked for again.
  return homes[uid] = HomeFromPasswd(uid);
}

void NoteOwner(uid_t uid) { Owners().insert(uid); }

std::vector<uid_t> NotedOwners() {
  std::vector<uid_t> owners(Owners().begin(), Owners().end());
  if (!Owners().contains(::geteuid())) owners.push_back(::geteuid());
  return owners;
}

std::vector<std::string> FlatpakInstallations() {
  const Settings& settings = CurrentSettings();
  std::vector<std::string> installations = settings.systemInstallations;
  // Configured installations replace the default and the conf files, but not the user
  // installations added below.
  if (installations.empty()) {
    installations.emplace_back("/var/lib/flatpak");
    const std::string dir = "/etc/flatpak/installations.d";
    for (const std::string& name : ListLocalDir(dir, 256)) {
      // The length test keeps size() - 5 from wrapping and skips a file named just ".conf".
      if (name.size() < 6 || name.substr(name.size() - 5) != ".conf") continue;
      const std::optional<FileContent> conf = ReadLocalFile(JoinPath({dir, name}), kConfLimit);
      if (!conf) continue;
      for (std::string& path : ConfPaths(conf->bytes)) installations.push_back(std::move(path));
    }
  }
  for (uid_t uid : NotedOwners()) {
    const std::string home = HomeOf(uid);
    if (!home.empty()) installations.push_back(home + "/.local/share/flatpak");
  }
  // std::unique drops only neighbours that are equal, so the list must be sorted first.
  std::sort(installations.begin(), installations.end());
  installations.erase(std::unique(installations.begin(), installations.end()), installations.end());
  return installations;
}

}  // namespace linuxos::apps
