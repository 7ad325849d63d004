// The style description both windows read: "key = value" lines, '#' at the
// start of a line for a comment, colours as #RRGGBB, metrics as pixels.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class TStyleDescription {
 public:
  // Empty when a line is neither blank, a comment nor "key = value".
  static std::optional<TStyleDescription> Parse(std::string_view text);

  // The style's name ("name = ..."), empty when it has none.
  [[nodiscard]] std::string Name() const;
  // 0xRRGGBB, when the key is present and holds #RRGGBB.
  [[nodiscard]] std::optional<std::uint32_t> Colour(const std::string& key) const;
  // A non-negative whole number of pixels.
  [[nodiscard]] std::optional<int> Metric(const std::string& key) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};
