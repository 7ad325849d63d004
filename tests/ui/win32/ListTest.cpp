// The list as its rows change and as a user handles it: a fill of many rows
// without a notification per row and with one repaint, the current row kept
// across a fill, keys that move rows and focus, copying rows and the tips
// of cut texts.

#include <cstring>
#include <string>

#include "FormFixture.h"
#include "ListFill.h"
#include "core/Columns.h"
#include "text/Utf.h"
#include "tools/PlainList.h"

namespace {

// Counts what the list tells the window and how often the list paints.
struct Counts {
  int deleteItem = 0;
  int deleteAll = 0;
  int paints = 0;
};
// Global because the two window procedures below are plain callbacks; a test resets it just before
// the part it measures.
Counts counts;

// Installed on the form, not on the list, because a list view sends its notifications to its
// parent. Each message is passed on, so the form still answers it.
LRESULT CALLBACK CountNotifications(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR) {
  if (message == WM_NOTIFY) {
    const auto code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code == LVN_DELETEITEM) ++counts.deleteItem;
    if (code == LVN_DELETEALLITEMS) ++counts.deleteAll;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK CountPaints(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR) {
  if (message == WM_PAINT) ++counts.paints;
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The search starts before the first row; the result is -1 when no row has the focus.
int Focused(const ListView& list) { return list.NextItem(-1, LVNI_FOCUSED); }

// Index -1 addresses every row, so this first clears any older selection and then leaves exactly
// one row selected and focused. Scrolling it into view gives the tests a scroll position that
// depends on the row.
void MakeCurrent(const ListView& list, int row) {
  list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SendMessageW(list.Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

TEST_F(FormTest, AFillOfAThousandRowsClearsWithOneNotificationAndPaintsOnce) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  Pump(*form_);
  ASSERT_TRUE(SetWindowSubclass(form_->Handle(), &CountNotifications, 1, 0));
  ASSERT_TRUE(SetWindowSubclass(form_->ListView1.Handle(), &CountPaints, 1, 0));

  form_->FillList(&FillRows<1000>);
  Pump(*form_);
  ASSERT_EQ(form_->ListView1.ItemCount(), 1000);
  const TRows rows = ListRows(form_->ListView1);
  EXPECT_EQ(rows[0][ColumnOf(Field::Protocol)], L"row 0");
  EXPECT_EQ(rows[999][ColumnOf(Field::Protocol)], L"row 999");
  EXPECT_EQ(rows[999][ColumnOf(Field::Executable)],
            L"999:" + std::to_wstring(ColumnOf(Field::Executable)));
  EXPECT_EQ(rows[999][kColumnCount - 1], L"tab\there \\ 999");

  // Counting starts only now, so the figures belong to a fill that has 1000 old rows to remove.
  counts = {};
  form_->FillList(&FillRows<1000>);
  EXPECT_EQ(counts.paints, 0);  // nothing painted while the rows went in
  Pump(*form_);
  EXPECT_EQ(counts.deleteAll, 1);
  // A list view sends LVN_DELETEITEM for each row unless the parent answers LVN_DELETEALLITEMS
  // with TRUE. Without that answer this would be 1000.
  EXPECT_EQ(counts.deleteItem, 0);
  EXPECT_EQ(counts.paints, 1);
  EXPECT_EQ(form_->ListView1.ItemCount(), 1000);

  RemoveWindowSubclass(form_->ListView1.Handle(), &CountPaints, 1);
  RemoveWindowSubclass(form_->Handle(), &CountNotifications, 1);
}

struct CurrentCase {
  const char* what;
  int current;
  int expected;  // after a fill of 100 rows
};
// The fill of 100 rows has the indexes 0 to 99, so a current row of 700 ends on 99.
const CurrentCase kCurrentCases[] = {
    {"first row", 0, 0},
    {"inside the new rows", 42, 42},
    {"last of the new rows", 99, 99},
    {"beyond the new rows: clamped", 700, 99},
};

TEST_F(FormTest, AFillKeepsTheCurrentRowClampedToTheNewCount) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  for (const CurrentCase& c : kCurrentCases) {
    SCOPED_TRACE(c.what);
    form_->FillList(&FillRows<1000>);
    MakeCurrent(form_->ListView1, c.current);
    const int top = form_->ListView1.TopIndex();
    // The same rows again must change neither the current row nor the scrolling; the shorter fill
    // after it tests the clamping.
    form_->FillList(&FillRows<1000>);
    EXPECT_EQ(Focused(form_->ListView1), c.current);
    EXPECT_EQ(form_->ListView1.TopIndex(), top);  // the view kept its scroll position
    form_->FillList(&FillRows<100>);
    EXPECT_EQ(Focused(form_->ListView1), c.expected);
    EXPECT_TRUE(form_->ListView1.Selected(c.expected));
  }
}

struct KeyCase {
  const char* what;
  WORD key;
  WORD held;  // 0: none
  int from;
  int to;
};
// Moves are made in a list of 500 rows, so the last index is 499.
const KeyCase kKeyCases[] = {
    {"End", VK_END, 0, 10, 499},
    {"Home", VK_HOME, 0, 300, 0},
    {"Ctrl+End", VK_END, VK_CONTROL, 10, 499},
    {"Ctrl+Home", VK_HOME, VK_CONTROL, 300, 0},
    {"Down", VK_DOWN, 0, 10, 11},
    {"Up", VK_UP, 0, 10, 9},
};

TEST_F(FormTest, KeysMoveTheCurrentRowAndTabMovesBetweenButtonAndList) {
  form_->FillList(&FillRows<500>);
  FocusControl(*form_, form_->ListView1.Handle());
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    MakeCurrent(form_->ListView1, c.from);
    ASSERT_TRUE(c.held != 0 ? PressKey(c.key, {c.held}) : PressKey(c.key));
    Pump(*form_);
    EXPECT_EQ(Focused(form_->ListView1), c.to);
  }
  // Down right after a fill continues from the kept row.
  MakeCurrent(form_->ListView1, 20);
  // If the fill dropped the focused row, Down would not start from 20 and could not reach 21.
  form_->FillList(&FillRows<500>);
  ASSERT_TRUE(PressKey(VK_DOWN));
  Pump(*form_);
  EXPECT_EQ(Focused(form_->ListView1), 21);

  ASSERT_TRUE(PressKey(VK_TAB));
  Pump(*form_);
  EXPECT_EQ(GetFocus(), form_->B_Refresh.Handle());
  ASSERT_TRUE(PressKey(VK_TAB, {VK_SHIFT}));
  Pump(*form_);
  EXPECT_EQ(GetFocus(), form_->ListView1.Handle());
  // There are only two tab stops, so going back from the list ends on the button just as going
  // forward does.
  ASSERT_TRUE(PressKey(VK_TAB, {VK_SHIFT}));
  Pump(*form_);
  EXPECT_EQ(GetFocus(), form_->B_Refresh.Handle());
}

// The markers in brackets tell a clipboard that could not be opened from one without text. The
// data handle stays the clipboard's own, so the text is copied and the handle only unlocked.
std::wstring ClipboardText() {
  if (OpenClipboard(nullptr) == 0) return L"(not opened)";
  std::wstring text = L"(no text)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data)); chars != nullptr) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool PutOnClipboard(const std::wstring& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (block == nullptr) return false;
  std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(block);
  if (OpenClipboard(nullptr) == 0) {
    GlobalFree(block);
    return false;
  }
  EmptyClipboard();
  // On success the system owns the block and it must not be freed here; on failure it is still
  // ours.
  const bool put = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  if (!put) GlobalFree(block);
  CloseClipboard();
  return put;
}

// The expected clipboard line for a row, built with FormatRow. The tab and backslash in the last
// text of row 3 come out as \t and \\, and the line ends with CR LF.
std::wstring Line(int row) {
  const std::u16string utf16 = text::Utf8ToUtf16(FormatRow(RowTexts(row)) + "\r\n");
  return {utf16.begin(), utf16.end()};
}

TEST_F(FormTest, CtrlCCopiesTheSelectedRowsAsEscapedLinesAndNothingLeavesTheClipboard) {
  form_->FillList(&FillRows<50>);
  FocusControl(*form_, form_->ListView1.Handle());
  const ListView& list = form_->ListView1;

  list.SetItemState(-1, 0, LVIS_SELECTED);
  list.SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list.SetItemState(7, LVIS_SELECTED, LVIS_SELECTED);
  // A known text is put there first, so the comparison cannot pass on something left from an
  // earlier copy.
  ASSERT_TRUE(PutOnClipboard(L"before"));
  ASSERT_TRUE(PressKey('C', {VK_CONTROL}));
  Pump(*form_);
  EXPECT_EQ(ClipboardText(), Line(3) + Line(7));
  EXPECT_NE(Line(3).find(L"tab\\there \\\\ 3\r\n"), std::wstring::npos);  // escaped

  // With nothing selected Ctrl+C must not touch the clipboard, not even to empty it.
  list.SetItemState(-1, 0, LVIS_SELECTED);
  ASSERT_TRUE(PutOnClipboard(L"left alone"));
  ASSERT_TRUE(PressKey('C', {VK_CONTROL}));
  Pump(*form_);
  EXPECT_EQ(ClipboardText(), L"left alone");
  EXPECT_FALSE(form_->CopySelection());
}

// Asks the window for the tip of a row with the pointer over one cell.
std::wstring InfoTip(TForm1& form, int row, int column) {
  RECT cell{};
  // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: the column in top and the
  // wanted part in left.
  cell.top = column;
  cell.left = LVIR_LABEL;
  SendMessageW(form.ListView1.Handle(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&cell));
  POINT inside{cell.left + 3, (cell.top + cell.bottom) / 2};
  ClientToScreen(form.ListView1.Handle(), &inside);
  // The notification below names only the row, and its iSubItem stays 0, so the pointer's position
  // has to tell which cell is meant.
  SetCursorPos(inside.x, inside.y);

  // This text comes back when the window writes no tip, which is how the cases express "not cut".
  wchar_t buffer[512] = L"unchanged";
  NMLVGETINFOTIPW tip{};
  tip.hdr.hwndFrom = form.ListView1.Handle();
  tip.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(form.ListView1.Handle()));
  tip.hdr.code = LVN_GETINFOTIPW;
  tip.pszText = buffer;
  tip.cchTextMax = 512;
  tip.iItem = row;
  SendMessageW(form.Handle(), WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
  return buffer;
}

struct TipCase {
  const char* what;
  int column;
  int width;  // at 96 dpi
  const wchar_t* tip;
};
// The tips are those of row 4: column 8 is the last and holds the text with the tab, column 2
// holds "4:2". Each column is tried too narrow and wide enough.
const TipCase kTipCases[] = {
    {"cut description", 8, 30, L"tab\there \\ 4"},
    {"whole description", 8, 400, L"unchanged"},
    {"cut port", 2, 10, L"4:2"},
    {"whole port", 2, 70, L"unchanged"},
};

TEST_F(FormTest, ACutCellHasItsFullTextAsTheTip) {
  form_->FillList(&FillRows<10>);
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  Pump(*form_);
  EXPECT_NE(form_->ListView1.ExtendedStyle() & LVS_EX_INFOTIP, 0u);
  for (const TipCase& c : kTipCases) {
    SCOPED_TRACE(c.what);
    form_->ListView1.SetColumnWidth(c.column, form_->Scale(c.width));
    Pump(*form_);
    EXPECT_EQ(InfoTip(*form_, 4, c.column), c.tip);
    // CutText must agree with the tip: empty exactly when the cell is shown whole.
    EXPECT_EQ(form_->CutText(4, c.column).empty(), std::wstring(c.tip) == L"unchanged");
  }
}

}  // namespace

namespace {

std::vector<int> SelectedRows(const ListView& list) {
  std::vector<int> rows;
  // Each search begins after the row given, so the rows come out in ascending order, and -1 ends
  // the loop.
  for (int row = list.NextItem(-1, LVNI_SELECTED); row >= 0;
       row = list.NextItem(row, LVNI_SELECTED)) {
    rows.push_back(row);
  }
  return rows;
}

// The report from the field: three rows selected, twenty rows above them
// gone, a refresh. The three stay selected on their connections, the
// current row stays where it was on screen, and Shift+Down goes on from it.
TEST_F(FormTest, TheSelectionFollowsItsConnectionsAcrossAFill) {
  form_->FillList(&FillRange<0, 500>);
  FocusControl(*form_, form_->ListView1.Handle());
  const ListView& list = form_->ListView1;
  MakeCurrent(list, 100);
  list.SetItemState(101, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(102, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Sets the anchor from which Shift+Down extends the selection; changing item states does not
  // move it.
  SendMessageW(list.Handle(), LVM_SETSELECTIONMARK, 0, 100);
  const int top = list.TopIndex();
  // The view must have more than 20 rows above it, or it could not move up by 20 later.
  ASSERT_GT(top, 40);

  // The new fill starts at "row 20", so "row 100" moves from index 100 to 80 and the focused "row
  // 102" to 82. The top index falls by the same 20, which keeps the rows in place on screen.
  form_->FillList(&FillRange<20, 480>);
  EXPECT_EQ(SelectedRows(list), (std::vector<int>{80, 81, 82}));
  EXPECT_EQ(Focused(list), 82);
  EXPECT_EQ(list.TopIndex(), top - 20);
  EXPECT_EQ(ListRows(list)[82][ColumnOf(Field::Protocol)], L"row 102");
  ASSERT_TRUE(PressKey(VK_DOWN, {VK_SHIFT}));
  Pump(*form_);
  EXPECT_EQ(Focused(list), 83);

  // Rows added above: they move down, and the view with them.
  const int scrolled = list.TopIndex();
  form_->FillList(&FillRange<0, 500>);
  // Shift+Down had moved the focus to index 83, "row 103"; with the twenty rows back above it, it
  // is at index 103.
  EXPECT_EQ(ListRows(list)[Focused(list)][ColumnOf(Field::Protocol)], L"row 103");
  EXPECT_EQ(list.TopIndex(), scrolled + 20);
}

TEST_F(FormTest, TabIntoTheListMarksTheCurrentRowOrTheFirst) {
  form_->FillList(&FillRows<50>);
  const ListView& list = form_->ListView1;
  list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  // In the first round no row has the focus, so Tab must mark row 0; in the second the focus is
  // put on row 7 and must stay there.
  for (const int current : {-1, 7}) {
    SCOPED_TRACE(current);
    if (current >= 0) list.SetItemState(current, LVIS_FOCUSED, LVIS_FOCUSED);
    // The focus starts on the button in each round, so that Tab enters the list.
    FocusControl(*form_, form_->B_Refresh.Handle());
    ASSERT_TRUE(PressKey(VK_TAB));
    Pump(*form_);
    ASSERT_EQ(GetFocus(), list.Handle());
    EXPECT_EQ(Focused(list), current >= 0 ? current : 0);
    EXPECT_TRUE(SelectedRows(list).empty());  // marked, not selected
  }
}

}  // namespace
