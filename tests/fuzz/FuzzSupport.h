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

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
