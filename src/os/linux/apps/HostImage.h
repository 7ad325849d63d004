// The host's copy of a sandboxed app's executable.
#pragma once

#include <string>

namespace linuxos::apps {

// For a process in another mount namespace that runs `exe` (its path
// there), the path here of the deployed file with the running file's device
// and inode: a Flatpak app's /app/... in its deploy (or the deploy moved
// aside by an update). Empty when no such file is proven. Reads only the
// process's cgroup, mountinfo and exe link through `pidDir`, and files of
// the installations on mounts that answer without waiting.
std::string HostImage(int pidDir, const std::string& exe);

}  // namespace linuxos::apps
