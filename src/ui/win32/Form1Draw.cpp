// The "Ruby Graphite" look. Without a style every function here leaves the
// drawing to the system, which is the standard look.
#include <string>

#include "core/Columns.h"
#include "ui/win32/Form1.h"

namespace {

void FillSolid(HDC dc, const RECT& r, COLORREF colour) {
  const GdiObject<HBRUSH> brush(CreateSolidBrush(colour));
  FillRect(dc, &r, brush.get());
}

void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour, int width) {
  const GdiObject<HPEN> pen(CreatePen(PS_SOLID, width, colour));
  const GdiSelection selected(dc, pen.get());
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

}  // namespace

void TForm1::UseDarkScrollBars() const {
  // The system's dark theme of the Explorer's lists, which holds dark
  // scroll bars, where the system has one (Windows 10 1809 and later); a
  // system without it keeps its own, and high contrast never gets here.
  // uxtheme is not a KnownDLL: it is taken from the system directory only,
  // never from beside the exe, and kept loaded for the rest of the run.
  static const HMODULE uxtheme =
      LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (uxtheme == nullptr) return;
  using SetWindowThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  using Generic = void (*)();
  const auto setTheme = reinterpret_cast<SetWindowThemeFn>(
      reinterpret_cast<Generic>(GetProcAddress(uxtheme, "SetWindowTheme")));
  if (setTheme != nullptr) setTheme(ListView1.Handle(), L"DarkMode_Explorer", nullptr);
}

void TForm1::CreateStyleObjects() {
  if (!style_) return;
  panelBrush_.reset(CreateSolidBrush(style_->PanelBackground));
  windowBrush_.reset(CreateSolidBrush(style_->WindowBackground));
}

void TForm1::ErasePanel(HDC dc) const {
  RECT r{};
  GetClientRect(Panel1.Handle(), &r);
  if (!style_) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  FillRect(dc, &r, panelBrush_.get());
  Line(dc, r.left, r.bottom - 1, r.right, r.bottom - 1, style_->PanelBorder, 1);
}

void TForm1::DrawButton(const DRAWITEMSTRUCT& item) const {
  if (!style_) return;
  const Style& s = *style_;
  const HDC dc = item.hDC;
  const RECT r = item.rcItem;
  FillRect(dc, &r, panelBrush_.get());

  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  // No focus border after a mouse click, only once the keyboard is in use.
  const bool focused = (item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0;
  const int borderWidth = Scale(focused ? s.ButtonFocusWidth : s.ButtonBorderWidth);
  const GdiObject<HPEN> pen(CreatePen(PS_INSIDEFRAME, std::max(1, borderWidth),
                                      focused ? s.ButtonBorderFocus : s.ButtonBorder));
  const GdiObject<HBRUSH> fill(CreateSolidBrush(pressed      ? s.ButtonBackgroundPressed
                                                : buttonHot_ ? s.ButtonBackgroundHover
                                                             : s.ButtonBackground));
  {
    const GdiSelection penSelected(dc, pen.get());
    const GdiSelection brushSelected(dc, fill.get());
    const int round = Scale(s.ButtonRadius) * 2;
    RoundRect(dc, r.left, r.top, r.right, r.bottom, round, round);
  }

  const GdiSelection fontSelected(dc, font_.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, s.ButtonText);
  RECT text = r;
  if (pressed) OffsetRect(&text, 1, 1);
  UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if ((item.itemState & ODS_NOACCEL) != 0) format |= DT_HIDEPREFIX;
  DrawTextW(dc, design_.RefreshCaption.c_str(), -1, &text, format);
}

LRESULT TForm1::DrawListItem(NMLVCUSTOMDRAW& draw) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      const int row = static_cast<int>(draw.nmcd.dwItemSpec);
      if (ListView1.Selected(row)) {
        // Our colours instead of the system highlight.
        draw.clrText = style_->ListSelectionText;
        draw.clrTextBk = style_->ListSelectionBackground;
        draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
      } else {
        draw.clrText = style_->ListText;
        draw.clrTextBk = row % 2 != 0 ? style_->ListBackgroundAlternate : style_->ListBackground;
      }
      return CDRF_NOTIFYPOSTPAINT;
    }
    case CDDS_ITEMPOSTPAINT:
      DrawGrid(draw.nmcd.hdc, static_cast<int>(draw.nmcd.dwItemSpec));
      return CDRF_DODEFAULT;
    default:
      return CDRF_DODEFAULT;
  }
}

void TForm1::DrawGrid(HDC dc, int row) const {
  // The row's own lines in the style's grid colour: its bottom edge and the
  // right edge of each column, so the area below the last row stays empty.
  RECT r{};
  r.left = LVIR_BOUNDS;
  if (SendMessageW(ListView1.Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&r)) == 0) {
    return;
  }
  const GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, style_->ListGrid));
  const GdiSelection selected(dc, pen.get());
  MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  LineTo(dc, r.right, r.bottom - 1);
  int x = r.left;
  for (int column = 0; column < static_cast<int>(kColumnCount); ++column) {
    x += ListView1.ColumnWidth(column);
    MoveToEx(dc, x - 1, r.top, nullptr);
    LineTo(dc, x - 1, r.bottom);
  }
}

LRESULT TForm1::DrawHeader(NMCUSTOMDRAW& draw) const {
  const Style& s = *style_;
  switch (draw.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_POSTPAINT: {
      // The part right of the last column is the header's own, drawn after
      // the columns; it gets the style's background too.
      RECT rest{};
      GetClientRect(draw.hdr.hwndFrom, &rest);
      const auto count = SendMessageW(draw.hdr.hwndFrom, HDM_GETITEMCOUNT, 0, 0);
      RECT last{};
      if (count > 0 &&
          SendMessageW(draw.hdr.hwndFrom, HDM_GETITEMRECT, static_cast<WPARAM>(count - 1),
                       reinterpret_cast<LPARAM>(&last)) != 0) {
        rest.left = last.right;
      }
      if (rest.left < rest.right) {
        FillSolid(draw.hdc, rest, s.HeaderBackground);
        Line(draw.hdc, rest.left, rest.bottom - 1, rest.right, rest.bottom - 1, s.HeaderAccent,
             Scale(1));
      }
      return CDRF_DODEFAULT;
    }
    case CDDS_ITEMPREPAINT: {
      const RECT r = draw.rc;
      FillSolid(draw.hdc, r, s.HeaderBackground);
      Line(draw.hdc, r.right - 1, r.top, r.right - 1, r.bottom, s.HeaderBorder, 1);
      Line(draw.hdc, r.left, r.bottom - 1, r.right, r.bottom - 1, s.HeaderAccent, Scale(1));

      const std::size_t column = static_cast<std::size_t>(draw.dwItemSpec);
      if (column < kColumnCount) {
        const GdiSelection fontSelected(draw.hdc, font_.get());
        SetBkMode(draw.hdc, TRANSPARENT);
        SetTextColor(draw.hdc, s.HeaderText);
        RECT text = r;
        InflateRect(&text, -Scale(6), 0);
        const std::u16string_view caption = kColumns[column].caption;
        DrawTextW(draw.hdc, reinterpret_cast<const wchar_t*>(caption.data()),
                  static_cast<int>(caption.size()), &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
      }
      return CDRF_SKIPDEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}
