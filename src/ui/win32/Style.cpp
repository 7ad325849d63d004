/*
 * Turns the text of a style description into colours and pixel metrics, or into nothing at all.
 * SelectStyle asks the high contrast check first; LoadStyle then fetches the resource's bytes, and
 * ParseStyle puts them through one Reader that gathers failures across its lookups. One bad key
 * empties the whole result, so a caller holding a Style can use each of its fields.
 */
#include "ui/win32/Style.h"

#include <string>

#include "resource.h"
#include "ui/common/StyleDescription.h"
#include "ui/win32/Resources.h"

namespace {

// The window's colours and metrics from the shared reader of the description.
class Reader {
 public:
  explicit Reader(std::string_view text) : style_(StyleDescription::Parse(text)) {}

  void Colour(const char* key, COLORREF& out) {
    const auto rgb = style_.Colour(key);
    if (!rgb) {
      ok_ = false;
      return;
    }
    // The description's value has red in the high byte, while a COLORREF has it in the low one:
    // 0x112233 becomes 0x00332211.
    out = RGB((*rgb >> 16) & 0xFF, (*rgb >> 8) & 0xFF, *rgb & 0xFF);
  }

  void Metric(const char* key, int& out) {
    const auto pixels = style_.Metric(key);
    if (!pixels) {
      ok_ = false;
      return;
    }
    out = *pixels;
  }

  [[nodiscard]] bool Ok() const { return ok_; }

 private:
  StyleDescription style_;
  // Goes from true to false and never back, so one check after the last lookup covers them all.
  bool ok_ = true;
};

}  // namespace

std::optional<Style> ParseStyle(std::string_view description) {
  Reader r(description);
  // A failed lookup leaves its field at zero, which is black for a colour; the Ok() check below
  // keeps such a half-filled style from getting out.
  Style s{};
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
  r.Colour("list.grid", s.ListGrid);
  r.Colour("list.selection.background", s.ListSelectionBackground);
  r.Colour("list.selection.text", s.ListSelectionText);
  r.Colour("header.background", s.HeaderBackground);
  r.Colour("header.text", s.HeaderText);
  r.Colour("header.border", s.HeaderBorder);
  r.Colour("header.accent", s.HeaderAccent);
  if (!r.Ok()) return std::nullopt;
  return s;
}

std::optional<Style> LoadStyle(HINSTANCE instance, const wchar_t* name) {
  const std::optional<std::string_view> bytes = ResourceBytes(instance, name, L"VCLSTYLE");
  if (!bytes) return std::nullopt;
  return ParseStyle(*bytes);
}

std::optional<Style> SelectStyle(HINSTANCE instance, const wchar_t* name, StyleNotFoundFn notFound,
                                 HighContrastFn highContrast) {
  // Must come before the load, so that with high contrast on even a missing style raises no
  // notice.
  if (highContrast != nullptr && highContrast()) return std::nullopt;
  std::optional<Style> style = LoadStyle(instance, name);
  // LoadStyle gives the same empty result for an absent resource and a malformed description, so
  // both are reported here.
  if (!style && notFound != nullptr) notFound(instance);
  return style;
}

void ShowStyleNotFound(HINSTANCE instance) {
  const std::wstring text = LoadText(instance, IDS_STYLE_NOT_FOUND);
  MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}
