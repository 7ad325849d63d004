#include "os/linux/Parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/linux/UniqueFd.h"

namespace linuxos {

std::string_view NextField(std::string_view& rest, char separator) {
  const std::size_t start = rest.find_first_not_of(separator);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = std::min(rest.find(separator), rest.size());
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

bool ReadToEnd(int fd, std::string& text, std::size_t chunk) {
  std::size_t used = text.size();
  text.resize(used + std::max<std::size_t>(chunk, 1));
  for (;;) {
    // Grows by at least a chunk and at least doubles, so a large file costs
    // few copies; a file read at its size needs no growth at all.
    if (used == text.size()) text.resize(used + std::max(chunk, used));
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      text.resize(used);
      return got == 0;
    }
    used += static_cast<std::size_t>(got);
  }
}

namespace {

std::optional<std::string> ReadOpened(const UniqueFd& fd) {
  if (!fd.Valid()) return std::nullopt;
  // Regular files (the package database) are read in one go at their size;
  // /proc files say 0 and grow the buffer as they go.
  struct stat st {};
  const std::size_t chunk = ::fstat(fd.Get(), &st) == 0 && st.st_size > 0
                                ? static_cast<std::size_t>(st.st_size) + 1
                                : std::size_t{4096};
  std::string text;
  if (!ReadToEnd(fd.Get(), text, chunk)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  return ReadOpened(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
}

std::optional<std::string> ReadWholeFileAt(int dirFd, const char* path) {
  return ReadOpened(UniqueFd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC)));
}

std::size_t Utf16CutLength(std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  return cut;
}

void CutUtf16(std::u16string& text, std::size_t limit) { text.resize(Utf16CutLength(text, limit)); }

bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace linuxos
