// The three sources behind AppTextOf and what they share. Each answers only
// for paths of its own kind, from files on the host's own installations.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "os/linux/apps/AppText.h"

namespace linuxos::apps {

// A user's home directory from the password database (never from a
// process's environment), or the test override; empty when unknown.
std::string HomeOf(uid_t uid);

// The owners of the processes looked at so far: their own installations
// and desktop entries count for their programs.
void NoteOwner(uid_t uid);
std::vector<uid_t> NotedOwners();

// Flatpak's system installations and the noted owners' (and our own) user
// installations.
std::vector<std::string> FlatpakInstallations();

std::optional<AppText> FlatpakTextOf(const std::string& path);
std::optional<AppText> SnapTextOf(const std::string& path);
std::optional<AppText> DesktopTextOf(const std::string& path);

}  // namespace linuxos::apps
