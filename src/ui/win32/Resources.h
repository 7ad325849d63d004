// Reading the exe's own resources: texts, the window's layout numbers and
// raw blocks. Resources live as long as the module, so views stay valid.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// A string-table entry; empty when absent.
std::wstring LoadText(HINSTANCE instance, UINT id);

// The bytes of a resource of the given name and type, or nothing.
std::optional<std::string_view> ResourceBytes(HINSTANCE instance, const wchar_t* name,
                                              const wchar_t* type);

// The window's texts and 96-dpi sizes, as vantro.rc gives them. The
// columns' captions and widths are the core's column table.
struct FormDesign {
  std::wstring Caption;
  std::wstring RefreshCaption;
  std::wstring FontFace;
  std::wstring ListName;  // the list's window text, its name to a screen reader
  SIZE ClientSize;
  int PanelHeight;
  RECT Button;  // left, top, right, bottom inside the panel
  int FontHeight;
};

std::optional<FormDesign> LoadFormDesign(HINSTANCE instance);
