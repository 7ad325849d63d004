// The small parsing and reading helpers every reader of the Linux layer
// shares: fields, numbers, whole files, UTF-16 cuts and ASCII case. Each
// takes any bytes and answers with a value or nothing, never an exception.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace linuxos {

// The next field of `rest` separated by runs of `separator` (leading ones
// skipped); `rest` is advanced past it. Empty at the end.
std::string_view NextField(std::string_view& rest, char separator = ' ');

// The whole of `text` as a number in `base`: no sign, no space, nothing
// left over, no overflow.
template <typename T>
bool ParseDecimal(std::string_view text, T& value, int base = 10) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc{} && ptr == end;
}

template <typename T>
bool ParseHex(std::string_view text, T& value) {
  return ParseDecimal(text, value, 16);
}

// Appends everything `fd` gives up to end of file to `text`, reading
// `chunk` bytes at a time (files of /proc report size 0, so their size is
// never asked). False on a read error; what was read stays in `text`.
bool ReadToEnd(int fd, std::string& text, std::size_t chunk);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// The same for a path relative to an open directory.
std::optional<std::string> ReadWholeFileAt(int dirFd, const char* path);

// Shortens `text` to at most `limit` code units, never between the two
// halves of a surrogate pair, so the result stays valid UTF-16.
void CutUtf16(std::u16string& text, std::size_t limit);
// How many of the first `limit` code units of `text` such a cut keeps.
std::size_t Utf16CutLength(std::u16string_view text, std::size_t limit);

// ASCII letters compared without regard to case; `lower` is lower case.
bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view lower);

}  // namespace linuxos
