// Sizes as the screen and the user change them: a DPI change keeps widths
// the user set, the window cannot shrink below its button, the first size
// fits the work area, and the button's focus border follows the keyboard.
#include <array>

#include "FormFixture.h"

namespace {

TEST_F(FormTest, ADpiChangeScalesTheCurrentColumnWidths) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  const int dpi = static_cast<int>(form_->Dpi());
  const int userWidth = form_->Scale(123);
  // A width that is not the designed one: scaling from the design instead of the current width
  // would lose it.
  form_->ListView1.SetColumnWidth(1, userWidth);
  const int designWidth = form_->ListView1.ColumnWidth(0);

  RECT window{};
  GetWindowRect(form_->Handle(), &window);
  // Up to double the DPI and back, so the scaling is exact both ways: at 96 dpi the user's column
  // goes from 123 to 246 and returns to 123.
  for (const int next : {dpi * 2, dpi}) {
    SCOPED_TRACE(next);
    const int before = form_->ListView1.ColumnWidth(1);
    const int beforeFirst = form_->ListView1.ColumnWidth(0);
    // The window's present rectangle is passed as the suggested one, so the DPI changes while the
    // place and size offered stay the same.
    SendMessageW(form_->Handle(), WM_DPICHANGED, MAKEWPARAM(next, next),
                 reinterpret_cast<LPARAM>(&window));
    const int previous = next == dpi ? dpi * 2 : dpi;
    EXPECT_EQ(form_->ListView1.ColumnWidth(1), MulDiv(before, next, previous));
    EXPECT_EQ(form_->ListView1.ColumnWidth(0), MulDiv(beforeFirst, next, previous));
  }
  EXPECT_EQ(form_->ListView1.ColumnWidth(1), userWidth);
  EXPECT_EQ(form_->ListView1.ColumnWidth(0), designWidth);
}

TEST_F(FormTest, TheWindowDoesNotShrinkBelowItsWholeButton) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  for (const auto& size : {std::array{50, 20}, std::array{1, 1}, std::array{150, 40}}) {
    SCOPED_TRACE(size[0]);
    ResizeClient(size[0], size[1]);
    RECT client{};
    GetClientRect(form_->Handle(), &client);
    const RECT button = form_->B_Refresh.Bounds();
    // The button ends at 201, so at 96 dpi the client stays at least 209 wide, which leaves the
    // same margin of 8 on the right as on the left.
    EXPECT_GE(client.right, button.right + form_->Scale(8));
    EXPECT_GE(client.bottom, form_->Scale(73));
  }
}

struct FitCase {
  const char* what;
  RECT window;
  RECT work;
  RECT fitted;
};
// A window that fits keeps its size and is only moved: 800 by 600 at 700, 600 goes to 1280 - 800 =
// 480 and 984 - 600 = 384. One larger than the work area is cut to it. The last case has a work
// area that does not start at 0, so its left edge is the limit.
const FitCase kFitCases[] = {
    {"fits as designed", {100, 50, 900, 650}, {0, 0, 1920, 1040}, {100, 50, 900, 650}},
    {"too tall at 200 %", {0, 0, 1584, 1200}, {0, 0, 1920, 1040}, {0, 0, 1584, 1040}},
    {"too wide and tall", {10, 10, 2000, 1200}, {0, 0, 1280, 984}, {0, 0, 1280, 984}},
    {"pushed back inside", {700, 600, 1500, 1200}, {0, 0, 1280, 984}, {480, 384, 1280, 984}},
    {"second monitor", {1900, 0, 2700, 600}, {1920, 0, 3200, 1024}, {1920, 0, 2720, 600}},
};

TEST(FirstSize, FitsTheWorkArea) {
  for (const FitCase& c : kFitCases) {
    SCOPED_TRACE(c.what);
    const RECT r = FitToWorkArea(c.window, c.work);
    EXPECT_EQ(r.left, c.fitted.left);
    EXPECT_EQ(r.top, c.fitted.top);
    EXPECT_EQ(r.right, c.fitted.right);
    EXPECT_EQ(r.bottom, c.fitted.bottom);
  }
}

TEST_F(FormTest, TheFirstWindowLiesInsideTheWorkArea) {
  RECT window{};
  GetWindowRect(form_->Handle(), &window);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the size is set before the call.
  monitor.cbSize = sizeof(monitor);
  ASSERT_NE(GetMonitorInfoW(MonitorFromWindow(form_->Handle(), MONITOR_DEFAULTTONEAREST), &monitor),
            0);
  EXPECT_GE(window.left, monitor.rcWork.left);
  EXPECT_GE(window.top, monitor.rcWork.top);
  EXPECT_LE(window.right, monitor.rcWork.right);
  EXPECT_LE(window.bottom, monitor.rcWork.bottom);
}

// The button drawn into a bitmap of our own, in a given state.
COLORREF ButtonEdge(TForm1& form, UINT state) {
  const RECT r = form.B_Refresh.Bounds();
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it would lose the colours.
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = static_cast<UINT>(GetDlgCtrlID(form.B_Refresh.Handle()));
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = state;
  item.hwndItem = form.B_Refresh.Handle();
  item.hDC = dc;
  item.rcItem = {0, 0, width, height};
  // Sent as the button itself would ask its parent to draw it. The drawing is finished when the
  // call returns, so the pixel can be read at once.
  SendMessageW(form.Handle(), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  // The leftmost column at half height lies on the border and away from the corners.
  const COLORREF edge = GetPixel(dc, 0, height / 2);
  // The bitmap must be out of the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return edge;
}

TEST_F(FormTest, TheFocusBorderShowsOnlyWhenTheFocusRectangleIsWanted) {
  const auto style = LoadStyle(GetModuleHandleW(nullptr), L"RUBYGRAPHITE");
  ASSERT_TRUE(style.has_value());
  // With equal colours the cases below would pass whichever border was drawn.
  ASSERT_NE(style->ButtonBorder, style->ButtonBorderFocus);
  struct Case {
    const char* what;
    UINT state;
    COLORREF edge;
  };
  const Case cases[] = {
      {"no focus", 0, style->ButtonBorder},
      {"focus from the keyboard", ODS_FOCUS, style->ButtonBorderFocus},
      {"focus after a click", ODS_FOCUS | ODS_NOFOCUSRECT, style->ButtonBorder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ButtonEdge(*form_, c.state), c.edge);
  }
}

}  // namespace
