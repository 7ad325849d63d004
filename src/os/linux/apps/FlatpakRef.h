// Which Flatpak app a process says it is, from what procfs shows of it: the
// /app mount's root in its mountinfo, or its cgroup's scope. Only a
// candidate: the device and inode of the running file decide (HostImage).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace linuxos::apps {

struct FlatpakRef {
  std::string appId;
  std::string arch;  // these three empty when only the app is known
  std::string branch;
  std::string commit;
};

// A name that may be one part of a path in an installation: no "/", not
// "." or "..", letters, digits, ".", "_" and "-" only.
bool SafeName(std::string_view name);

// From a deploy's "files" directory as a path: ".../app/<id>/<arch>/
// <branch>/<commit>/files", or ".../.removed/<id>-<commit>/files" where an
// update moved it.
std::optional<FlatpakRef> RefOfDeployFiles(std::string_view path);

// The /app mount's root in a process's mountinfo, as above.
std::optional<FlatpakRef> RefOfMountInfo(std::string_view mountinfo);

// The app of an "app-flatpak-<id>-<n>.scope" leaf in /proc/PID/cgroup.
std::optional<FlatpakRef> RefOfCgroup(std::string_view cgroup);

}  // namespace linuxos::apps
