// The mount table, and opening files so that no directory of a FUSE or
// network file system is ever looked up: such a server may never answer,
// and a user can mount one wherever they can write.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/linux/UniqueFd.h"

namespace linuxos::apps {

struct Mount {
  unsigned long long id = 0;
  std::string point;  // with mountinfo's octal escapes undone
  std::string root;   // the directory of its file system mounted there
  std::string fsType;
};

// The lines of a mountinfo file ("36 35 98:0 /root /point opts - type src
// opts"); a malformed line is passed over.
std::vector<Mount> ParseMountInfo(std::string_view text);

// FUSE in any form and the network file systems: their files may make a
// reader wait for a server.
bool MayWait(std::string_view fsType);

// Opens an absolute path with `flags` (O_PATH, or O_RDONLY; O_NONBLOCK and
// O_CLOEXEC are added) after checking that every mount the path passes is
// one that answers without waiting, and crossing no other: each mount is
// entered where the mount table says it is, and below it the lookup stays
// inside it (symlinks only within it). Nothing for a path with "." or "..",
// or one the table does not describe.
std::optional<UniqueFd> OpenOnLocalMounts(const std::string& path, int flags);

// Parts of a path joined with "/" between them.
std::string JoinPath(std::initializer_list<std::string_view> parts);

struct FileId {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long long inode = 0;
  bool operator==(const FileId&) const = default;
};

// The device and inode of an open descriptor or of `name` under `dirFd`,
// without asking any server (AT_STATX_DONT_SYNC).
std::optional<FileId> IdAt(int dirFd, const char* name);

// The device and inode of the file at `path`, opened as above.
std::optional<FileId> LocalFileId(const std::string& path);

struct FileContent {
  std::string bytes;
  std::string stamp;  // device, inode, size and time of change
};

// The content of the regular file at `path`, opened as above and without
// waiting for a writer (O_NONBLOCK), when it is at most `limit` bytes.
std::optional<FileContent> ReadLocalFile(const std::string& path, std::size_t limit);

// The names in the directory at `path`, opened as above, at most `limit`.
std::vector<std::string> ListLocalDir(const std::string& path, std::size_t limit);

}  // namespace linuxos::apps
