// Whether a process runs the file that its exe path names for us.
#pragma once

#include <string>

namespace linuxos {

// True when the process whose /proc directory is open as `pidDir` shares our
// mount namespace, or runs the very file (device and inode) that `exe`
// names here. A process elsewhere that runs another file under that path, or
// whose file cannot be identified without waiting, gets false. Also true
// when the namespaces cannot be read at all (a fixture tree): nothing then
// says the process sees other files than we do.
bool ImageIsLocal(int pidDir, const std::string& exe);

// The first half of ImageIsLocal: whether the process shares our mount
// namespace (also true when the namespaces cannot be read).
bool SharesMountNamespace(int pidDir);

}  // namespace linuxos
