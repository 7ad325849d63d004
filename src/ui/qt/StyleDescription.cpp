/*
 * Parses style text into a map of strings and converts a value only when it is asked for. A
 * malformed line therefore rejects the whole text, while a bad colour or metric shows only when
 * its key is read.
 */
#include "ui/qt/StyleDescription.h"

#include <charconv>

namespace {

std::string_view Trim(std::string_view s) {
  // The carriage return counts as blank, so lines ending in CR LF read like the others.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<TStyleDescription> TStyleDescription::Parse(std::string_view text) {
  TStyleDescription style;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = Trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.front() == '#') continue;

    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) return std::nullopt;
    // Only the first '=' divides the line, so "a = b = c" stores "b = c" under "a". The value may
    // be empty, and a repeated key keeps its last value.
    style.values_[std::string(key)] = std::string(Trim(line.substr(equals + 1)));
  }
  return style;
}

std::string TStyleDescription::Name() const {
  const auto it = values_.find("name");
  return it == values_.end() ? std::string() : it->second;
}

std::optional<std::uint32_t> TStyleDescription::Colour(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  const std::string& v = it->second;
  if (v.size() != 7 || v[0] != '#') return std::nullopt;
  std::uint32_t rgb = 0;
  const auto [end, error] = std::from_chars(v.data() + 1, v.data() + v.size(), rgb, 16);
  // Parsing stops at the first character that is no hex digit, so "#12G456" ends early and is
  // refused.
  if (error != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return rgb;
}

std::optional<int> TStyleDescription::Metric(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  const std::string& v = it->second;
  int pixels = 0;
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), pixels);
  // The whole value must be the number: "12px" stops at the 'p' and is refused, as is one too
  // large for an int.
  if (error != std::errc() || end != v.data() + v.size() || pixels < 0) return std::nullopt;
  return pixels;
}
