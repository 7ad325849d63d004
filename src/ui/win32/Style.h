// The "Ruby Graphite" look: colours and metrics read from the style
// description linked into the exe (resource "RUBYGRAPHITE", type "VCLSTYLE").
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

struct TStyle {
  COLORREF WindowBackground;
  COLORREF WindowText;
  COLORREF PanelBackground;
  COLORREF PanelBorder;
  COLORREF ButtonBackground;
  COLORREF ButtonBackgroundHover;
  COLORREF ButtonBackgroundPressed;
  COLORREF ButtonText;
  COLORREF ButtonBorder;
  COLORREF ButtonBorderFocus;
  int ButtonBorderWidth;
  int ButtonFocusWidth;
  int ButtonRadius;
  COLORREF ListBackground;
  COLORREF ListBackgroundAlternate;
  COLORREF ListText;
  COLORREF ListSelectionBackground;
  COLORREF ListSelectionText;
  COLORREF HeaderBackground;
  COLORREF HeaderText;
  COLORREF HeaderBorder;
  COLORREF HeaderAccent;
};

// Parses "key = value" lines ('#' at a line's start is a comment). Empty
// when a colour or metric the window draws with is missing or malformed.
std::optional<TStyle> ParseStyle(std::string_view description);

// The style description stored as resource `name` of type "VCLSTYLE".
std::optional<TStyle> LoadStyle(HINSTANCE instance, const wchar_t* name);

// Selects the style for the program: when it cannot be found, `notFound` is
// called once (the program shows its one message box there) and the window
// keeps the standard look.
using StyleNotFoundFn = void (*)(HINSTANCE instance);
std::optional<TStyle> SelectStyle(HINSTANCE instance, const wchar_t* name,
                                  StyleNotFoundFn notFound);

// The message box of a missing style.
void ShowStyleNotFound(HINSTANCE instance);
