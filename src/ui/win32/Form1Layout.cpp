// The controls, their sizes and the DPI: the design's 96-dpi pixels scaled
// for the monitor the window is on.
#include <algorithm>
#include <string>

#include "core/Columns.h"
#include "resource.h"
#include "ui/win32/Form1.h"
#include "ui/win32/ProgramIcon.h"

namespace {

constexpr wchar_t kFormClass[] = L"TForm1";
constexpr wchar_t kPanelClass[] = L"Panel";

RECT Scaled(const RECT& r, const TForm1& form) {
  return {form.Scale(r.left), form.Scale(r.top), form.Scale(r.right), form.Scale(r.bottom)};
}

// The window rectangle around a client size, at the window's DPI.
RECT FrameFor(HWND hwnd, int width, int height, UINT dpi) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
  return frame;
}

RECT WorkAreaOf(HWND hwnd) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor) != 0) {
    work = monitor.rcWork;
  }
  return work;
}

}  // namespace

RECT FitToWorkArea(const RECT& window, const RECT& workArea) {
  const LONG width = std::min(window.right - window.left, workArea.right - workArea.left);
  const LONG height = std::min(window.bottom - window.top, workArea.bottom - workArea.top);
  const LONG left = std::clamp(window.left, workArea.left, workArea.right - width);
  const LONG top = std::clamp(window.top, workArea.top, workArea.bottom - height);
  return {left, top, left + width, top + height};
}

int TForm1::Scale(int pixels) const {
  return MulDiv(pixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

bool TForm1::RegisterClasses(HINSTANCE instance) {
  WNDCLASSEXW form{};
  form.cbSize = sizeof(form);
  if (GetClassInfoExW(instance, kFormClass, &form) != 0) return true;
  form.lpfnWndProc = &TForm1::WindowProc;
  form.hInstance = instance;
  form.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  form.hIcon = ProgramIcon(instance, IconSize::Large);
  form.hIconSm = ProgramIcon(instance, IconSize::Small);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;

  WNDCLASSEXW panel{};
  panel.cbSize = sizeof(panel);
  panel.lpfnWndProc = &TForm1::PanelProc;
  panel.hInstance = instance;
  panel.hCursor = form.hCursor;
  panel.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  panel.lpszClassName = kPanelClass;
  return RegisterClassExW(&form) != 0 && RegisterClassExW(&panel) != 0;
}

bool TForm1::OnCreate() {
  CreateStyleObjects();
  CreateControls();
  if (Panel1.Handle() == nullptr || B_Refresh.Handle() == nullptr ||
      ListView1.Handle() == nullptr) {
    return false;
  }
  ApplyDpi(GetDpiForWindow(hwnd_));

  // The designed size where it fits the monitor's work area; at a large
  // scale factor on a small screen, the work area.
  const RECT frame =
      FrameFor(hwnd_, Scale(design_.ClientSize.cx), Scale(design_.ClientSize.cy), dpi_);
  RECT placed{};
  GetWindowRect(hwnd_, &placed);
  placed.right = placed.left + (frame.right - frame.left);
  placed.bottom = placed.top + (frame.bottom - frame.top);
  const RECT fitted = FitToWorkArea(placed, WorkAreaOf(hwnd_));
  SetWindowPos(hwnd_, nullptr, fitted.left, fitted.top, fitted.right - fitted.left,
               fitted.bottom - fitted.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ArrangeControls();
  FormCreate();
  return true;
}

void TForm1::CreateControls() {
  // Creation order is tab order: the panel (holding the button), then the list.
  Panel1.Attach(CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"",
                                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, hwnd_,
                                reinterpret_cast<HMENU>(IDC_PANEL1), instance_, nullptr));
  const DWORD buttonKind = style_ ? BS_OWNERDRAW : BS_PUSHBUTTON;
  B_Refresh.Attach(CreateWindowExW(0, WC_BUTTONW, design_.RefreshCaption.c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | buttonKind, 0, 0, 0, 0,
                                   Panel1.Handle(), reinterpret_cast<HMENU>(IDC_B_REFRESH),
                                   instance_, nullptr));
  // Report view, no sorting, no check boxes; the rows' texts are the
  // window's (rows_), asked for as they are drawn. The list shows no text of
  // its own: its window text is its name to a screen reader.
  ListView1.Attach(CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, design_.ListName.c_str(),
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, 0, 0,
      0, hwnd_, reinterpret_cast<HMENU>(IDC_LISTVIEW1), instance_, nullptr));
  if (ListView1.Handle() == nullptr) return;
  // The system draws grid lines in its own light colour and down the empty
  // area below the rows too; the style draws its own (Form1Draw.cpp).
  ListView1.SetExtendedStyle((style_ ? 0 : LVS_EX_GRIDLINES) | LVS_EX_DOUBLEBUFFER |
                             LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  // At the design's 96 dpi; ApplyDpi scales them for the monitor.
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    const std::u16string_view caption = kColumns[i].caption;
    ListView1.InsertColumn(static_cast<int>(i), std::wstring(caption.begin(), caption.end()),
                           kColumns[i].width);
  }
  // The header is the list's child: its drawing requests reach the list.
  SetWindowSubclass(ListView1.Handle(), &TForm1::ListProc, 0, reinterpret_cast<DWORD_PTR>(this));
  if (style_) {
    ListView1.SetColors(style_->ListBackground, style_->ListText);
    UseDarkScrollBars();
    // An owner-drawn button is not told about the mouse passing over it.
    SetWindowSubclass(B_Refresh.Handle(), &TForm1::ButtonProc, 0,
                      reinterpret_cast<DWORD_PTR>(this));
  }
}

void TForm1::ApplyDpi(UINT dpi) {
  const UINT old = dpi_;
  dpi_ = dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
  font_.reset(CreateFontW(-Scale(design_.FontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                          SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, design_.FontFace.c_str()));
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  Panel1.SetFont(font_.get());
  B_Refresh.SetFont(font_.get());
  ListView1.SetFont(font_.get());
  // The widths as they are now (the user may have dragged them), scaled by
  // the change of DPI.
  for (int i = 0; i < static_cast<int>(kColumnCount); ++i) {
    ListView1.SetColumnWidth(
        i, MulDiv(ListView1.ColumnWidth(i), static_cast<int>(dpi_), static_cast<int>(old)));
  }
}

void TForm1::ArrangeControls() {
  if (Panel1.Handle() == nullptr || ListView1.Handle() == nullptr) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  // The panel keeps its height; the list takes whatever is left below it.
  const int panelHeight = Scale(design_.PanelHeight);
  Panel1.Move({0, 0, client.right, panelHeight});
  B_Refresh.Move(Scaled(design_.Button, *this));
  ListView1.Move({0, panelHeight, client.right, std::max<LONG>(panelHeight, client.bottom)});
}

void TForm1::OnGetMinMaxInfo(MINMAXINFO& info) const {
  if (hwnd_ == nullptr) return;
  // The panel and the whole button, with the button's left margin on its right too.
  const RECT frame = FrameFor(hwnd_, Scale(design_.Button.right + design_.Button.left),
                              Scale(design_.PanelHeight), dpi_);
  info.ptMinTrackSize.x = frame.right - frame.left;
  info.ptMinTrackSize.y = frame.bottom - frame.top;
}

void TForm1::OnDpiChanged(UINT dpi, const RECT& suggested) {
  ApplyDpi(dpi);
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ArrangeControls();
}
