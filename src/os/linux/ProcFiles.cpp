#include "os/linux/ProcFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "os/linux/UniqueFd.h"

namespace linuxos {

int CountOpenDescriptors() {
  const UniqueFd dir(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return -1;
  int count = 0;
  ForEachDirEntry(dir.Get(), [&](const char*) { ++count; });
  return count - 1;  // the listing's own descriptor
}

std::optional<std::string> ReadProcFileAt(int dirFd, const char* path) {
  const UniqueFd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  // A /proc file hands over its whole text to a read with room for it, so
  // a first read that leaves room was the last: the read that would only
  // report the end is saved, once per file per process on a machine
  // running hundreds of them.
  constexpr std::size_t kFirstRead = 4096;
  std::string text(kFirstRead, '\0');
  ssize_t got;
  do {
    got = ::read(fd.Get(), text.data(), text.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  if (static_cast<std::size_t>(got) < kFirstRead) {
    text.resize(static_cast<std::size_t>(got));
    return text;
  }
  if (!ReadToEnd(fd.Get(), text, kFirstRead)) return std::nullopt;
  return text;
}

std::optional<std::string> ReadLink(const std::string& path) {
  return ReadLinkAt(AT_FDCWD, path.c_str());
}

std::optional<std::string> ReadLinkAt(int dirFd, const char* path) {
  // Nearly every link fits the stack buffer; this runs once per row.
  std::array<char, 4096> first;
  ssize_t n = ::readlinkat(dirFd, path, first.data(), first.size());
  if (n < 0) return std::nullopt;
  if (static_cast<std::size_t>(n) < first.size()) {
    return std::string(first.data(), static_cast<std::size_t>(n));
  }
  std::vector<char> buffer(first.size() * 2);
  for (;;) {
    n = ::readlinkat(dirFd, path, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    if (buffer.size() >= (std::size_t{1} << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);  // the target may have been cut: try again
  }
}

std::optional<StatFields> ParseStat(std::string_view stat) {
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  StatFields fields;
  fields.comm = stat.substr(open + 1, close - open - 1);
  std::string_view rest = stat.substr(close + 1);
  // After the name (field 2): fields 3 (state) to 21, then the start time.
  for (int skipped = 3; skipped < 22; ++skipped) NextField(rest);
  std::string_view start = NextField(rest);
  if (!start.empty() && start.back() == '\n') start.remove_suffix(1);
  if (!ParseDecimal(start, fields.startTime)) fields.startTime = 0;
  return fields;
}

std::string_view CommFromCommFile(std::string_view comm) {
  if (!comm.empty() && comm.back() == '\n') comm.remove_suffix(1);
  return comm;
}

std::string_view Argv0(std::string_view cmdline) {
  return cmdline.substr(0, std::min(cmdline.find('\0'), cmdline.size()));
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view SnapshotName(const std::optional<std::string>& exeTarget, std::string_view cmdline,
                              std::string_view comm) {
  if (exeTarget && !exeTarget->empty()) return BaseName(*exeTarget);
  const std::string_view argv0 = BaseName(Argv0(cmdline));
  if (!comm.empty() && argv0.size() >= comm.size() && argv0.substr(0, comm.size()) == comm) {
    return argv0;
  }
  return comm;
}

}  // namespace linuxos
