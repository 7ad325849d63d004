// The "Ruby Graphite" look: colours and metrics read from the style
// description linked into the exe (resource "RUBYGRAPHITE", type "VCLSTYLE").
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

struct Style {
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
  COLORREF ListGrid;
  COLORREF ListSelectionBackground;
  COLORREF ListSelectionText;
  COLORREF HeaderBackground;
  COLORREF HeaderText;
  COLORREF HeaderBorder;
  COLORREF HeaderAccent;
};

// Parses "key = value" lines ('#' at a line's start is a comment). Empty
// when a colour or metric the window draws with is missing or malformed.
std::optional<Style> ParseStyle(std::string_view description);

// The style description stored as resource `name` of type "VCLSTYLE".
std::optional<Style> LoadStyle(HINSTANCE instance, const wchar_t* name);

// True when the user has turned high contrast on.
bool SystemHighContrast();
using HighContrastFn = bool (*)();

// Selects the style for the program: when it cannot be found, `notFound` is
// called once (the program shows its one message box there) and the window
// keeps the standard look. With high contrast on the window keeps the
// standard look, in the system's colours, and there is no box.
using StyleNotFoundFn = void (*)(HINSTANCE instance);
std::optional<Style> SelectStyle(HINSTANCE instance, const wchar_t* name, StyleNotFoundFn notFound,
                                 HighContrastFn highContrast = &SystemHighContrast);

// The message box of a missing style.
void ShowStyleNotFound(HINSTANCE instance);
