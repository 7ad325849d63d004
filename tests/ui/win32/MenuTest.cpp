// The list's context menu as people open it (right click, Shift+F10, the
// Menu key), what it shows and what its items do, and the keys that do the
// same without it: Ctrl+A, Ctrl+Shift+C, F5.
#include <string>
#include <vector>

#include "FormFixture.h"
#include "ListFill.h"
#include "core/Columns.h"

namespace {

// What the menu showed, read from inside its own loop, and the key then
// pressed there to choose an item (or Escape to close it).
struct TMenuSeen {
  std::vector<std::wstring> texts;
  std::vector<bool> enabled;
  POINT at{};
};
TMenuSeen seen;
WORD choose = VK_ESCAPE;
int ticks = 0;

void CALLBACK ReadMenu(HWND, UINT, UINT_PTR id, DWORD) {
  // Should the menu never be found, it is ended rather than left open.
  if (++ticks > 100) {
    KillTimer(nullptr, id);
    EndMenu();
    return;
  }
  const HWND popup = FindWindowW(L"#32768", nullptr);
  if (popup == nullptr || IsWindowVisible(popup) == 0) return;
  const auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
  if (menu == nullptr) return;
  KillTimer(nullptr, id);
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    seen.texts.emplace_back(text);
    seen.enabled.push_back(
        (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) == 0);
  }
  RECT r{};
  GetWindowRect(popup, &r);
  seen.at = {r.left, r.top};
  PressKey(choose);
}

// Opens the menu with `open`, reads it and presses `key` in it.
template <typename Open>
TMenuSeen UseMenu(TForm1& form, WORD key, Open open) {
  seen = {};
  choose = key;
  ticks = 0;
  SetTimer(nullptr, 0, 50, &ReadMenu);
  open();
  for (int i = 0; i < 20 && seen.texts.empty(); ++i) {
    Pump(form);
    Sleep(20);
  }
  Pump(form);
  return seen;
}

std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }

// The text ListFill.h gives the executable column of `row`.
std::wstring ExecutableText(int row) { return Wide(RowTexts(row)[ColumnOf(Field::Executable)]); }

std::wstring ItemText(const ListMenuItem& item, bool fromKeyboard) {
  std::wstring text = Wide(fromKeyboard ? item.keyboardCaption : item.caption);
  const std::u16string_view shortcut = ShownShortcut(item, fromKeyboard);
  if (!shortcut.empty()) text += L"\t" + Wide(shortcut);
  return text;
}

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

void ClearClipboard() {
  if (OpenClipboard(nullptr) != 0) {
    EmptyClipboard();
    CloseClipboard();
  }
}

int SelectedCount(const ListView& list) {
  return static_cast<int>(SendMessageW(list.Handle(), LVM_GETSELECTEDCOUNT, 0, 0));
}

RECT CellRect(const ListView& list, int row, int column) {
  RECT cell{};
  cell.top = column;
  cell.left = LVIR_LABEL;
  SendMessageW(list.Handle(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&cell));
  return cell;
}

void RightClickAt(POINT screen) {
  SetCursorPos(screen.x, screen.y);
  INPUT clicks[2]{};
  clicks[0].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  clicks[1].type = INPUT_MOUSE;
  clicks[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  SendInput(2, clicks, sizeof(INPUT));
}

struct KeyboardCase {
  const char* what;
  WORD key;
  WORD held;  // 0: none
};
const KeyboardCase kKeyboardCases[] = {{"Shift+F10", VK_F10, VK_SHIFT}, {"Menu", VK_APPS, 0}};

TEST_F(FormTest, TheKeyboardsMenuShowsEveryItemWithItsKeyAndCopiesTheCurrentPath) {
  form_->FillList(&FillRows<30>);
  FocusControl(*form_, form_->ListView1.Handle());
  const ListView& list = form_->ListView1;
  list.SetItemState(4, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  for (const KeyboardCase& c : kKeyboardCases) {
    SCOPED_TRACE(c.what);
    ClearClipboard();
    // 'P': the access key of the executable path's item.
    const TMenuSeen menu = UseMenu(*form_, 'P', [&] {
      ASSERT_TRUE(c.held != 0 ? PressKey(c.key, {c.held}) : PressKey(c.key));
    });
    ASSERT_EQ(menu.texts.size(), kListMenu.size());
    for (std::size_t i = 0; i < kListMenu.size(); ++i) {
      EXPECT_EQ(menu.texts[i], ItemText(kListMenu[i], true));
      EXPECT_TRUE(menu.enabled[i]);
    }
    // Below the current row's start.
    const RECT row = CellRect(list, 4, 0);
    POINT below{row.left, row.bottom};
    ClientToScreen(list.Handle(), &below);
    EXPECT_NEAR(menu.at.y, below.y, form_->Scale(2));
    EXPECT_EQ(ClipboardText(), ExecutableText(4));
  }
  // Ctrl+Shift+C copies the same without the menu; Ctrl+A selects every row.
  ClearClipboard();
  list.SetItemState(6, LVIS_FOCUSED, LVIS_FOCUSED);
  ASSERT_TRUE(PressKey('C', {VK_CONTROL, VK_SHIFT}));
  Pump(*form_);
  EXPECT_EQ(ClipboardText(), ExecutableText(6));
  ASSERT_TRUE(PressKey('A', {VK_CONTROL}));
  Pump(*form_);
  EXPECT_EQ(SelectedCount(list), 30);
}

TEST_F(FormTest, ARightClickOpensTheMenuForTheCellUnderThePointer) {
  form_->FillList(&FillRows<30>);
  FocusControl(*form_, form_->ListView1.Handle());
  Pump(*form_);
  const ListView& list = form_->ListView1;
  const RECT cell = CellRect(list, 3, 2);
  POINT inside{cell.left + form_->Scale(5), (cell.top + cell.bottom) / 2};
  ClientToScreen(list.Handle(), &inside);
  ClearClipboard();
  // 'T': the access key of the cell's item.
  const TMenuSeen menu = UseMenu(*form_, 'T', [&] { RightClickAt(inside); });
  ASSERT_EQ(menu.texts.size(), kListMenu.size());
  for (std::size_t i = 0; i < kListMenu.size(); ++i) {
    EXPECT_EQ(menu.texts[i], ItemText(kListMenu[i], false));
  }
  EXPECT_EQ(ClipboardText(), L"3:2");
  EXPECT_EQ(list.NextItem(-1, LVNI_FOCUSED), 3);  // the row under the click
}

TEST_F(FormTest, TheMenusItemsThatCannotActAreGreyedAndTheOthersAct) {
  form_->FillList(&FillRows<30>);
  FocusControl(*form_, form_->ListView1.Handle());
  const ListView& list = form_->ListView1;
  list.SetItemState(-1, 0, LVIS_SELECTED);
  list.SetItemState(2, LVIS_FOCUSED, LVIS_FOCUSED);
  // Nothing selected: no rows to copy. 'A' then selects all.
  TMenuSeen menu = UseMenu(*form_, 'A', [] { ASSERT_TRUE(PressKey(VK_APPS)); });
  ASSERT_EQ(menu.enabled.size(), 4u);
  EXPECT_EQ(menu.enabled, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(SelectedCount(list), 30);
  // 'C' copies the selected rows, as Ctrl+C does.
  ClearClipboard();
  menu = UseMenu(*form_, 'C', [] { ASSERT_TRUE(PressKey(VK_APPS)); });
  EXPECT_EQ(menu.enabled, (std::vector<bool>{true, true, true, true}));
  const std::wstring copied = ClipboardText();
  EXPECT_EQ(std::count(copied.begin(), copied.end(), L'\n'), 30);

  // An empty list: only the refresh can act, and 'R' refreshes.
  form_->FillList(&FillRows<0>);
  const TSocket udp = BindUdp();
  ASSERT_TRUE(udp.Valid());
  menu = UseMenu(*form_, 'R', [] { ASSERT_TRUE(PressKey(VK_APPS)); });
  EXPECT_EQ(menu.enabled, (std::vector<bool>{false, false, false, true}));
  EXPECT_TRUE(WaitForRowWithLocalPort(PortOf(udp)));
}

TEST_F(FormTest, F5RefreshesFromTheListAndFromTheButton) {
  for (const HWND focus : {form_->ListView1.Handle(), form_->B_Refresh.Handle()}) {
    FocusControl(*form_, focus);
    ASSERT_EQ(GetFocus(), focus);
    const TSocket udp = BindUdp();
    ASSERT_TRUE(udp.Valid());
    ASSERT_EQ(RowWithLocalPort(ListRows(form_->ListView1), PortOf(udp)), nullptr);
    ASSERT_TRUE(PressKey(VK_F5));
    EXPECT_TRUE(WaitForRowWithLocalPort(PortOf(udp)));
  }
}

TEST_F(FormTest, F5PressedDuringARefreshIsDroppedNotReplayed) {
  FocusControl(*form_, form_->ListView1.Handle());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PressKey(VK_F5));
  form_->B_RefreshClick();
  const TSocket udp = BindUdp();
  ASSERT_TRUE(udp.Valid());
  for (int i = 0; i < 5; ++i) {
    Pump(*form_);
    Sleep(20);
  }
  EXPECT_EQ(RowWithLocalPort(ListRows(form_->ListView1), PortOf(udp)), nullptr);
}

}  // namespace
