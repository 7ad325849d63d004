// Reading the files of a package database that another program may be
// writing or that may be damaged: only regular files, never blocking on a
// FIFO or a device, bounded in size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace linuxos::pkg {

// The whole content of `name` under the directory `dirFd`; nothing when it
// is not a regular file, larger than `limit` bytes, or unreadable.
std::optional<std::string> ReadDatabaseFile(int dirFd, const char* name, std::size_t limit);

// "dev:ino:size:mtime" of `path` (not following a last symlink), or "-" when
// it is missing: a stamp part that changes when the file is replaced,
// rewritten or removed.
std::string StatStamp(const std::string& path);

}  // namespace linuxos::pkg
