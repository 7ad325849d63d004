/*
 * Turns the style text into a map of trimmed keys and values, then reads names, colours and
 * metrics from it on request. Parse checks only the form of a line; whether a value is a proper
 * colour or metric is decided when it is asked for, so a bad value shows up as nullopt there.
 */
#include "ui/common/StyleDescription.h"

#include <charconv>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  // Lines are cut at '\n' alone, so the '\r' of a Windows line end is dropped here.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The whole of `digits` as a number in `base`.
std::optional<std::uint32_t> Number(std::string_view digits, int base) {
  std::uint32_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  // from_chars stops at the first character that is no digit: "12px" yields 12 but leaves stop
  // short of end, and is refused. A sign is refused too, as the type is unsigned.
  if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

StyleDescription StyleDescription::Parse(std::string_view text) {
  // Editors on Windows may save the file with a byte-order mark.
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  StyleDescription style;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view line = Trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) continue;
    // Only the first '=' separates, so "a = b=c" stores "b=c" under "a".
    style.values_.insert_or_assign(std::string(key), std::string(Trim(line.substr(equals + 1))));
  }
  return style;
}

const std::string* StyleDescription::Find(std::string_view key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::string StyleDescription::Name() const {
  const std::string* name = Find("name");
  return name != nullptr ? *name : std::string();
}

std::optional<std::uint32_t> StyleDescription::Colour(std::string_view key) const {
  const std::string* v = Find(key);
  // Seven characters are '#' and six digits, so the number fits 24 bits: "#FF8000" gives 0xFF8000.
  if (v == nullptr || v->size() != 7 || v->front() != '#') return std::nullopt;
  return Number(std::string_view(*v).substr(1), 16);
}

std::optional<int> StyleDescription::Metric(std::string_view key) const {
  const std::string* v = Find(key);
  if (v == nullptr) return std::nullopt;
  const auto pixels = Number(*v, 10);
  // Compared while still unsigned: 3000000000 fits 32 bits but not an int.
  if (!pixels || *pixels > static_cast<std::uint32_t>(kMaxMetric)) return std::nullopt;
  return static_cast<int>(*pixels);
}
