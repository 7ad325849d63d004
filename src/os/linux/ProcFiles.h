// Reading /proc: whole small files and symlink targets, and the pure parsers
// of what those files hold. The parsers take any bytes (a fuzzer feeds them)
// and answer with views into their input, or nothing.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "os/linux/Parse.h"

namespace linuxos {

// Calls visit(name), name NUL-terminated, for every entry but "." and ".."
// of the directory open
// as `dirFd` (not closed here), read with getdents64 into a stack buffer:
// unlike opendir and readdir, no fstat, fcntl or heap buffer per directory,
// which counts when the fd directory of every process is listed. Stops at
// the first error, keeping what was listed.
template <typename Visit>
void ForEachDirEntry(int dirFd, Visit&& visit) {
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t got = ::getdents64(dirFd, buffer, sizeof buffer);
    if (got <= 0) return;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) visit(name);
    }
  }
}

// How many descriptors this process has open, or -1 when /proc cannot say:
// what the soak and the exhaustion tests watch for leaks.
int CountOpenDescriptors();

// A /proc file relative to an open directory, read to its end without
// asking its size (which /proc reports as 0).
std::optional<std::string> ReadProcFileAt(int dirFd, const char* path);

// The target of a symbolic link exactly as the kernel gives it, or nothing;
// errno is left as readlink set it.
std::optional<std::string> ReadLink(const std::string& path);
std::optional<std::string> ReadLinkAt(int dirFd, const char* path);

// What the layer needs from /proc/PID/stat: the command name, for the
// snapshot, and the start time (field 22, in clock ticks since boot), which
// tells a process from a later one given the same pid. The name sits between
// the first '(' and the LAST ')', since the name itself may hold ')' or spaces.
struct StatFields {
  std::string_view comm;
  std::uint64_t startTime = 0;
};
std::optional<StatFields> ParseStat(std::string_view stat);

// /proc/PID/comm without its trailing newline.
std::string_view CommFromCommFile(std::string_view comm);

// argv[0] from /proc/PID/cmdline: up to the first NUL (the whole text when
// there is none, as after a process rewrote its arguments).
std::string_view Argv0(std::string_view cmdline);

// The part after the last '/'.
std::string_view BaseName(std::string_view path);

// The executable file name a snapshot shows: the exe link's base name when
// the link was readable; else argv[0]'s base name when comm (the kernel's name,
// cut at 15 bytes) is a prefix of it; else comm.
std::string_view SnapshotName(const std::optional<std::string>& exeTarget, std::string_view cmdline,
                              std::string_view comm);

}  // namespace linuxos
