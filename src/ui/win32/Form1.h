// TForm1: the program's one window, a panel with the refresh button above
// the nine-column list. One class in several files by concern: Form1.cpp
// (life and messages), Form1Layout.cpp (controls, sizes, DPI),
// Form1Notify.cpp (commands and notifications), Form1Draw.cpp (the style).
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/common/ListMenu.h"
#include "ui/win32/Controls.h"
#include "ui/win32/Gdi.h"
#include "ui/win32/ListViewList.h"
#include "ui/win32/Resources.h"
#include "ui/win32/Style.h"

class TForm1 {
 public:
  // Builds the window, hidden, and runs FormCreate, so the list is filled
  // before the first show. Without a style the window has the standard look.
  // Empty when the window cannot be built.
  static std::unique_ptr<TForm1> Create(HINSTANCE instance, std::optional<Style> style);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  [[nodiscard]] HWND Handle() const { return hwnd_; }
  [[nodiscard]] UINT Dpi() const { return dpi_; }
  [[nodiscard]] int Scale(int pixels) const;
  [[nodiscard]] const FormDesign& Design() const { return design_; }
  [[nodiscard]] bool Styled() const { return style_.has_value(); }
  [[nodiscard]] HFONT Font() const { return font_.get(); }

  // Alt+R, Enter on the button and tab navigation; true when the message
  // was handled here.
  bool TranslateKeys(MSG& message);

  void FormCreate();
  void B_RefreshClick();
  // Replaces the rows with those `fill` puts into the list, as the refresh
  // does: under a busy cursor, and input that arrived meanwhile (clicks,
  // keys) is dropped instead of replayed.
  using FillFn = void (*)(ConnectionList& list);
  void FillList(FillFn fill);

  // The selected rows as lines of tab-separated, escaped texts (as
  // vantro-rows writes them), onto the clipboard. Nothing selected leaves the
  // clipboard alone; false when nothing was copied.
  bool CopySelection() const;
  // The full text of a cell when the list shows it cut; empty otherwise.
  [[nodiscard]] std::wstring CutText(int row, int column) const;
  // One cell's text onto the clipboard; false for no such cell.
  bool CopyCell(int row, int column) const;
  void SelectAll() const;

  // The list's context menu (Form1Menu.cpp). A cell is {row, column}; from
  // the keyboard it is the current row's executable, and row -1 for none.
  using Cell = std::pair<int, int>;
  // The menu for `cell`, its items enabled where they can act; the captions
  // and keys shown are those of the keyboard when `fromKeyboard`.
  [[nodiscard]] HMENU MakeListMenu(Cell cell, bool fromKeyboard) const;
  void RunListCommand(ListCommand command, Cell cell);

  Panel Panel1;
  Button B_Refresh;
  ListView ListView1;

 private:
  TForm1(HINSTANCE instance, FormDesign design, std::optional<Style> style);

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  // Form1Layout.cpp
  static bool RegisterClasses(HINSTANCE instance);
  bool OnCreate();
  void CreateControls();
  void ApplyDpi(UINT dpi);
  void ArrangeControls();
  void OnDpiChanged(UINT dpi, const RECT& suggested);
  void OnGetMinMaxInfo(MINMAXINFO& info) const;

  // Form1Menu.cpp
  void OnContextMenu(LPARAM at);

  // Form1Notify.cpp
  void OnCommand(WPARAM wParam);
  void OnListKey(WORD key);
  std::optional<LRESULT> OnNotify(const NMHDR& header);
  void GiveRowText(NMLVDISPINFOW& info) const;
  void GiveInfoTip(NMLVGETINFOTIPW& tip) const;
  static LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR form);
  static LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR form);

  // Form1Draw.cpp
  void CreateStyleObjects();
  void ErasePanel(HDC dc) const;
  void DrawButton(const DRAWITEMSTRUCT& item) const;
  LRESULT DrawListItem(NMLVCUSTOMDRAW& draw) const;
  LRESULT DrawHeader(NMCUSTOMDRAW& draw) const;
  void DrawGrid(HDC dc, int row) const;
  void UseDarkScrollBars() const;

  HINSTANCE instance_;
  FormDesign design_;
  std::optional<Style> style_;
  HWND hwnd_ = nullptr;
  HACCEL accelerators_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  GdiObject<HFONT> font_;
  GdiObject<HBRUSH> panelBrush_;
  bool buttonHot_ = false;  // the mouse is over the owner-drawn button
  GdiObject<HBRUSH> windowBrush_;
  RowStore rows_;   // the texts of the rows ListView1 shows
  RowStore spare_;  // the block the next refresh fills, kept to be filled again
};

// The first window rectangle: `window` made no larger than the monitor's
// work area and moved inside it.
RECT FitToWorkArea(const RECT& window, const RECT& workArea);
