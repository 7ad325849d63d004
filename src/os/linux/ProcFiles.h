// Reading /proc: whole small files and symlink targets, and the pure parsers
// of what those files hold. The parsers take any bytes (a fuzzer feeds them)
// and answer with views into their input, or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace linuxos {

// The whole file, or nothing when it cannot be opened or read. /proc files
// report size 0, so this reads until end of file.
std::optional<std::string> ReadWholeFile(const std::string& path);

// The target of a symbolic link exactly as the kernel gives it, or nothing;
// errno is left as readlink set it.
std::optional<std::string> ReadLink(const std::string& path);

// What the snapshot needs from /proc/PID/stat. The command name sits between
// the first '(' and the LAST ')', since the name itself may hold ')' or spaces.
struct StatFields {
  std::string_view comm;
  std::uint32_t parentPid = 0;
  std::uint32_t threads = 0;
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
