// Reading the files of a package database that another program may be
// writing or that may be damaged: only regular files, never blocking on a
// FIFO or a device, bounded in size.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace linuxos::packages {

// The whole content of `name` under the directory `dirFd`; nothing when it
// is not a regular file, larger than `limit` bytes, or unreadable.
std::optional<std::string> ReadDatabaseFile(int dirFd, const char* name, std::size_t limit);

// "dev:ino:size:mtime" of a file: a stamp part that changes when the file is
// replaced, rewritten or removed. A file changed within the last seconds
// (by its ctime) is marked unsettled, with a "~": a rewrite at the same
// size within the file system's timestamp tick leaves every other part as
// it was, so the stamp changes once more when the change settles and the
// file is read again then (git's answer to a "racily clean" index).
std::string FileStamp(const struct stat& st);

// Whether a failed call's errno says the process is short of descriptors or
// memory for now, rather than that the file is missing, damaged or not
// ours: the database is then not read at all (PackageSource::Read), so that
// a later check reads it whole instead of keeping a part as the whole.
bool ShortOfResources(int error);

// FileStamp of `path` (not following a last symlink), or "-" when it is
// missing.
std::string StatStamp(const std::string& path);

}  // namespace linuxos::packages
