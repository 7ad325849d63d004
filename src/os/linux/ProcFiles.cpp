#include "os/linux/ProcFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <vector>

namespace linuxos {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int Get() const { return fd_; }

 private:
  int fd_;
};

// The next space-separated field of `rest`, which is advanced past it.
std::string_view NextField(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = std::min(rest.find(' '), rest.size());
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

bool ParseU32(std::string_view text, std::uint32_t* out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

namespace {

std::optional<std::string> ReadAll(int fd, std::size_t hint) {
  std::string content(hint, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content.resize(used);
  return content;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return std::nullopt;
  // Regular files (the package database) are read in one go at their size;
  // /proc files say 0 and grow the buffer as they go.
  struct stat st {};
  const std::size_t hint = ::fstat(fd.Get(), &st) == 0 && st.st_size > 0
                               ? static_cast<std::size_t>(st.st_size) + 1
                               : std::size_t{4096};
  return ReadAll(fd.Get(), hint);
}

int CountOpenDescriptors() {
  const Fd dir(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return -1;
  int count = 0;
  ForEachDirEntry(dir.Get(), [&](const char*) { ++count; });
  return count - 1;  // the listing's own descriptor
}

std::optional<std::string> ReadProcFileAt(int dirFd, const char* path) {
  const Fd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return std::nullopt;
  return ReadAll(fd.Get(), 4096);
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
  // After the name: state, ppid, then fifteen more fields up to num_threads.
  NextField(rest);
  if (!ParseU32(NextField(rest), &fields.parentPid)) fields.parentPid = 0;
  for (int skipped = 0; skipped < 15; ++skipped) NextField(rest);
  std::string_view threads = NextField(rest);
  if (!threads.empty() && threads.back() == '\n') threads.remove_suffix(1);
  if (!ParseU32(threads, &fields.threads)) fields.threads = 0;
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
