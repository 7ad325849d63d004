// The window as the program builds it: texts, columns, sizes, the first
// refresh before the first show, the button, resizing and closing.
#include <array>

#include "FormFixture.h"
#include "core/Columns.h"

namespace {

RECT ClientOf(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r;
}

// The checks are non-fatal and go edge by edge, so one wrong rectangle reports every edge that is
// off and the test goes on.
void ExpectRect(const RECT& actual, const RECT& expected) {
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.right, expected.right);
  EXPECT_EQ(actual.bottom, expected.bottom);
}

TEST_F(FormTest, CaptionAndClientSizeAtTheMonitorsDpi) {
  // The length is asked for separately because the 64-character buffer below would cut a longer
  // caption.
  EXPECT_EQ(GetWindowTextLengthW(form_->Handle()), 17);
  wchar_t caption[64] = {};
  GetWindowTextW(form_->Handle(), caption, 64);
  EXPECT_STREQ(caption, L"Kesto's Vantro -a");
  const RECT client = ClientOf(form_->Handle());
  EXPECT_EQ(client.right, form_->Scale(784));
  EXPECT_EQ(client.bottom, form_->Scale(562));
  const LONG_PTR style = GetWindowLongPtrW(form_->Handle(), GWL_STYLE);
  // WS_OVERLAPPEDWINDOW is a group of bits. Comparing the masked value with the whole group
  // demands all of them, where a test for nonzero would pass with a single one.
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);  // sizeable, menu, min, max
}

// SetUp opens the listener before it creates the form, and nothing here shows the window, pumps
// messages or refreshes. The listener's row can therefore only come from the creation of the form.
TEST_F(FormTest, RowsArePresentBeforeTheFirstShow) {
  EXPECT_FALSE(IsWindowVisible(form_->Handle()));
  const TRows rows = ListRows(form_->ListView1);
  // The result points into `rows`, so the rows are kept in a named variable for as long as the row
  // is read.
  const auto* row = RowWithLocalPort(rows, PortOf(listener_));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ((*row)[ColumnOf(Field::Protocol)], L"TCP");
  EXPECT_EQ((*row)[ColumnOf(Field::LocalAddress)], L"127.0.0.1");
  EXPECT_EQ((*row)[ColumnOf(Field::RemoteAddress)], L"0.0.0.0");
  EXPECT_EQ((*row)[ColumnOf(Field::RemotePort)], L"0");
  EXPECT_EQ((*row)[ColumnOf(Field::State)], L"LISTENING");
  // The listener belongs to this test process, so the owner in the row must be our own process id.
  EXPECT_EQ((*row)[ColumnOf(Field::ProcessId)], Decimal(GetCurrentProcessId()));
  EXPECT_NE((*row)[ColumnOf(Field::Executable)].find(L"win32_ui_tests.exe"), std::wstring::npos)
      << (*row)[ColumnOf(Field::Executable)].size();
  EXPECT_EQ((*row)[ColumnOf(Field::Other)], L"Vantro IPv4 endpoint list / Vantro developers");
}

TEST_F(FormTest, NineColumnsWithTheirCaptionsAndWidths) {
  const HWND header = form_->ListView1.Header();
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(kColumnCount));
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    SCOPED_TRACE(i);
    wchar_t caption[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = caption;
    column.cchTextMax = 64;
    ASSERT_NE(SendMessageW(form_->ListView1.Handle(), LVM_GETCOLUMNW, i,
                           reinterpret_cast<LPARAM>(&column)),
              0);
    const std::u16string_view expected = kColumns[i].caption;
    // The expected caption is UTF-16 and wchar_t is 16 bits wide on Windows, so copying it unit by
    // unit gives the same text without a conversion.
    EXPECT_EQ(std::wstring(caption), std::wstring(expected.begin(), expected.end()));
    EXPECT_EQ(column.cx, form_->Scale(kColumns[i].width));
  }
}

TEST_F(FormTest, ListIsAReportWithGridLinesDoubleBufferedAndUnsorted) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(form_->ListView1.Handle(), GWL_STYLE));
  // The view is a two-bit number, not a set of flags: LVS_LIST is 3 and contains the bit of
  // LVS_REPORT, which is 1. Only the masked comparison tells them apart.
  EXPECT_EQ(style & LVS_TYPEMASK, static_cast<DWORD>(LVS_REPORT));
  EXPECT_EQ(style & (LVS_SORTASCENDING | LVS_SORTDESCENDING), 0u);
  const DWORD extended = form_->ListView1.ExtendedStyle();
  EXPECT_EQ(extended & LVS_EX_DOUBLEBUFFER, static_cast<DWORD>(LVS_EX_DOUBLEBUFFER));
  // The styled window draws its grid lines itself, in the style's colour
  // (StyleTest.cpp); the standard look has the system's.
  ASSERT_TRUE(form_->Styled());
  EXPECT_EQ(extended & LVS_EX_GRIDLINES, 0u);
  EXPECT_EQ(extended & LVS_EX_CHECKBOXES, 0u);
}

TEST_F(FormTest, ButtonCaptionAndPlaceInsideThePanel) {
  EXPECT_EQ(form_->B_Refresh.Text(), L"情報更新(&R)");
  EXPECT_EQ(GetParent(form_->B_Refresh.Handle()), form_->Panel1.Handle());
  // The far edges are scaled as sums, 8 + 193 = 201 and 13 + 48 = 61, so each edge is rounded
  // once. Scaling position and size apart could differ by a pixel at some DPIs.
  ExpectRect(form_->B_Refresh.Bounds(),
             {form_->Scale(8), form_->Scale(13), form_->Scale(8 + 193), form_->Scale(13 + 48)});
  ExpectRect(form_->Panel1.Bounds(), {0, 0, form_->Scale(784), form_->Scale(73)});
  EXPECT_EQ(form_->Panel1.Text(), L"");
  // The list's top is the same Scale(73) as the panel's bottom, which leaves neither a gap nor an
  // overlap between them.
  ExpectRect(form_->ListView1.Bounds(),
             {0, form_->Scale(73), form_->Scale(784), form_->Scale(562)});
}

TEST_F(FormTest, FontIsTheProportionalGothicAt12PixelsInShiftJis) {
  const auto font =
      reinterpret_cast<HFONT>(SendMessageW(form_->ListView1.Handle(), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  // Handles are compared, not descriptions: both controls must use the form's own font object
  // rather than an equal copy.
  EXPECT_EQ(font, form_->Font());
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(form_->B_Refresh.Handle(), WM_GETFONT, 0, 0)),
            font);
  LOGFONTW logical{};
  ASSERT_NE(GetObjectW(font, sizeof(logical), &logical), 0);
  EXPECT_STREQ(logical.lfFaceName, L"ＭＳ Ｐゴシック");
  EXPECT_EQ(logical.lfCharSet, SHIFTJIS_CHARSET);
  // A negative height asks for the character height; a positive one would mean the cell height,
  // which includes internal leading, and would give smaller letters.
  EXPECT_EQ(logical.lfHeight, -form_->Scale(12));
  EXPECT_EQ(logical.lfWeight, FW_NORMAL);
}

// The face is proportional: without the prefix's replacement for it, Wine
// would draw it with the fixed-width IPAGothic.
TEST_F(FormTest, TheFontIsDrawnProportionally) {
  const HDC dc = GetDC(form_->ListView1.Handle());
  const HGDIOBJ old = SelectObject(dc, form_->Font());
  SIZE narrow{};
  SIZE wide{};
  GetTextExtentPoint32W(dc, L"iiii", 4, &narrow);
  GetTextExtentPoint32W(dc, L"WWWW", 4, &wide);
  SelectObject(dc, old);
  ReleaseDC(form_->ListView1.Handle(), dc);
  // Both strings have four characters, so a fixed-width face gives equal widths and fails: at 6
  // pixels each, 24 * 2 is not below 24.
  EXPECT_LT(narrow.cx * 2, wide.cx);
}

TEST_F(FormTest, TabGoesFromTheButtonToTheListAndBack) {
  const HWND hwnd = form_->Handle();
  // With no starting control the search gives the first tab stop. The button is a child of Panel1,
  // so it is found only if the panel carries WS_EX_CONTROLPARENT.
  EXPECT_EQ(GetNextDlgTabItem(hwnd, nullptr, FALSE), form_->B_Refresh.Handle());
  EXPECT_EQ(GetNextDlgTabItem(hwnd, form_->B_Refresh.Handle(), FALSE), form_->ListView1.Handle());
  EXPECT_EQ(GetNextDlgTabItem(hwnd, form_->ListView1.Handle(), FALSE), form_->B_Refresh.Handle());
}

TEST_F(FormTest, ClickRefreshesAndReplacesTheRows) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  Pump(*form_);
  const std::size_t before = ListRows(form_->ListView1).size();
  const TSocket udp = BindUdp();
  ASSERT_TRUE(udp.Valid());
  // The socket was bound after the last refresh, so its absence here proves that the row found
  // later comes from the click.
  EXPECT_EQ(RowWithLocalPort(ListRows(form_->ListView1), PortOf(udp)), nullptr);

  form_->B_Refresh.Click();
  Pump(*form_);
  const TRows after = ListRows(form_->ListView1);
  EXPECT_EQ(after.size(), before + 1);  // replaced, not appended to
  const auto* row = RowWithLocalPort(after, PortOf(udp));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ((*row)[ColumnOf(Field::Protocol)], L"UDP");
  // FreshRows runs a refresh into a plain list, so equality also shows that no text was lost or
  // cut on its way through the control.
  EXPECT_EQ(after, FreshRows());
}

TEST_F(FormTest, AltRRefreshesFromTheList) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  // SendInput feeds the system's queue, which delivers keys to the foreground window. The focus is
  // on the list to show that the button's mnemonic works from another control.
  SetForegroundWindow(form_->Handle());
  SetFocus(form_->ListView1.Handle());
  Pump(*form_);
  const TSocket udp = BindUdp();
  ASSERT_TRUE(udp.Valid());

  std::array<INPUT, 4> keys{};
  // Entries 0 and 1 are presses and 2 and 3 releases: Alt down, R down, R up, Alt up. Alt must
  // still be down when R arrives.
  const WORD codes[] = {VK_MENU, 'R', 'R', VK_MENU};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
  }
  ASSERT_EQ(SendInput(4, keys.data(), sizeof(INPUT)), 4u);
  const std::vector<std::wstring>* row = nullptr;
  // Declared outside the loop because `row` points into it and is still used after the last round.
  TRows rows;
  // Ends as soon as the row appears, and after 40 rounds of 50 ms, about two seconds, at the
  // latest.
  for (int wait = 0; wait < 40 && row == nullptr; ++wait) {
    Sleep(50);
    Pump(*form_);
    rows = ListRows(form_->ListView1);
    row = RowWithLocalPort(rows, PortOf(udp));
  }
  EXPECT_NE(row, nullptr);
}

struct Size {
  int width;
  int height;
};
// Sizes for 96 dpi: larger than designed, smaller, as designed, and one below the 73 pixels of the
// panel.
constexpr Size kSizes[] = {{1000, 800}, {400, 200}, {784, 562}, {200, 60}};

TEST_F(FormTest, ResizingKeepsThePanelHeightAndTheButtonsPlace) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  for (const Size& size : kSizes) {
    SCOPED_TRACE(size.width);
    ResizeClient(size.width, size.height);
    // Read back rather than taken from the request, because the window has a least size: it stays
    // larger than the 200 by 60 asked for last.
    const RECT client = ClientOf(form_->Handle());
    const int panel = form_->Scale(73);
    ExpectRect(form_->Panel1.Bounds(), {0, 0, client.right, panel});
    ExpectRect(form_->B_Refresh.Bounds(),
               {form_->Scale(8), form_->Scale(13), form_->Scale(201), form_->Scale(61)});
    const RECT list = form_->ListView1.Bounds();
    EXPECT_EQ(list.top, panel);
    EXPECT_EQ(list.right, client.right);
    // When the client is no higher than the panel, the list must have no height instead of a
    // bottom edge above its top.
    EXPECT_EQ(list.bottom, std::max<LONG>(panel, client.bottom));
  }
}

TEST_F(FormTest, ClosingTheWindowEndsTheProgram) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(form_->Handle(), nullptr);
  // The window is already gone, since SendMessageW returned only after WM_CLOSE was handled. What
  // remains is the WM_QUIT in the thread's queue, which Pump reports.
  EXPECT_TRUE(Pump(*form_));
}

}  // namespace
