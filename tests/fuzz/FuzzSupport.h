// Checks every fuzz target makes of a parser's answer: a view it returns lies
// inside the input it was given, and a text it makes is valid UTF-16. A
// broken check aborts, which libFuzzer reports as a crash with its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// An empty view may point anywhere; a non-empty one must be a part of `whole`.
inline void RequireInside(std::string_view part, std::string_view whole) {
  if (part.empty()) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(whole.data());
  const auto p = reinterpret_cast<std::uintptr_t>(part.data());
  Require(p >= begin && p + part.size() <= begin + whole.size());
}

inline bool IsValidUtf16(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
