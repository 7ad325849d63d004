#include "ui/win32/Style.h"

#include <charconv>
#include <map>
#include <string>

#include "resource.h"
#include "ui/win32/Resources.h"

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::map<std::string, std::string, std::less<>> Entries(std::string_view text) {
  std::map<std::string, std::string, std::less<>> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    entries.insert_or_assign(std::string(Trim(line.substr(0, eq))),
                             std::string(Trim(line.substr(eq + 1))));
  }
  return entries;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : entries_(Entries(text)) {}

  void Colour(const char* key, COLORREF& out) {
    const auto it = entries_.find(key);
    unsigned value = 0;
    if (it == entries_.end() || it->second.size() != 7 || it->second[0] != '#' ||
        !Number(std::string_view(it->second).substr(1), 16, value)) {
      ok_ = false;
      return;
    }
    out = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  }

  void Metric(const char* key, int& out) {
    const auto it = entries_.find(key);
    unsigned value = 0;
    if (it == entries_.end() || !Number(it->second, 10, value) || value > 64) {
      ok_ = false;
      return;
    }
    out = static_cast<int>(value);
  }

  [[nodiscard]] bool Ok() const { return ok_; }

 private:
  static bool Number(std::string_view digits, int base, unsigned& value) {
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    return !digits.empty() && ec == std::errc{} && ptr == end;
  }

  std::map<std::string, std::string, std::less<>> entries_;
  bool ok_ = true;
};

}  // namespace

std::optional<TStyle> ParseStyle(std::string_view description) {
  Reader r(description);
  TStyle s{};
  r.Colour("window.background", s.WindowBackground);
  r.Colour("window.text", s.WindowText);
  r.Colour("panel.background", s.PanelBackground);
  r.Colour("panel.border", s.PanelBorder);
  r.Colour("button.background", s.ButtonBackground);
  r.Colour("button.background.hover", s.ButtonBackgroundHover);
  r.Colour("button.background.pressed", s.ButtonBackgroundPressed);
  r.Colour("button.text", s.ButtonText);
  r.Colour("button.border", s.ButtonBorder);
  r.Colour("button.border.focus", s.ButtonBorderFocus);
  r.Metric("button.border.width", s.ButtonBorderWidth);
  r.Metric("button.focus.width", s.ButtonFocusWidth);
  r.Metric("button.radius", s.ButtonRadius);
  r.Colour("list.background", s.ListBackground);
  r.Colour("list.background.alternate", s.ListBackgroundAlternate);
  r.Colour("list.text", s.ListText);
  r.Colour("list.selection.background", s.ListSelectionBackground);
  r.Colour("list.selection.text", s.ListSelectionText);
  r.Colour("header.background", s.HeaderBackground);
  r.Colour("header.text", s.HeaderText);
  r.Colour("header.border", s.HeaderBorder);
  r.Colour("header.accent", s.HeaderAccent);
  if (!r.Ok()) return std::nullopt;
  return s;
}

std::optional<TStyle> LoadStyle(HINSTANCE instance, const wchar_t* name) {
  const std::optional<std::string_view> bytes = ResourceBytes(instance, name, L"VCLSTYLE");
  if (!bytes) return std::nullopt;
  return ParseStyle(*bytes);
}

std::optional<TStyle> SelectStyle(HINSTANCE instance, const wchar_t* name, StyleNotFoundFn notFound,
                                  HighContrastFn highContrast) {
  if (highContrast != nullptr && highContrast()) return std::nullopt;
  std::optional<TStyle> style = LoadStyle(instance, name);
  if (!style && notFound != nullptr) notFound(instance);
  return style;
}

void ShowStyleNotFound(HINSTANCE instance) {
  const std::wstring text = LoadText(instance, IDS_STYLE_NOT_FOUND);
  MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}
