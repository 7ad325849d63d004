// The style description both windows read (resources/RubyGraphite.style),
// with one set of rules:
// - one "key = value" per line; blanks around key and value are dropped;
// - a line that is blank, starts with '#', has no '=' or has no key is
//   skipped, so a line this version does not understand never costs the
//   whole look: a key the look needs that is missing or malformed still
//   makes that window keep the standard look;
// - a later line for the same key wins;
// - colours are #RRGGBB; metrics are whole pixels from 0 to kMaxMetric.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class StyleDescription {
 public:
  // Borders, focus frames and corner radii: anything larger is a mistake
  // that would swallow the button.
  static constexpr int kMaxMetric = 64;

  static StyleDescription Parse(std::string_view text);

  // The style's name ("name = ..."), empty when it has none.
  [[nodiscard]] std::string Name() const;
  // 0xRRGGBB, when the key is present and holds #RRGGBB.
  [[nodiscard]] std::optional<std::uint32_t> Colour(std::string_view key) const;
  // Pixels, when the key is present and holds a whole number in range.
  [[nodiscard]] std::optional<int> Metric(std::string_view key) const;

 private:
  [[nodiscard]] const std::string* Find(std::string_view key) const;

  std::map<std::string, std::string, std::less<>> values_;
};
