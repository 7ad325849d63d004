// The list's context menu: right click, Shift+F10 and the Menu key. Its
// items and captions are the shared ones of ui/common/ListMenu.h.
#include <memory>
#include <string>
#include <type_traits>

#include "core/Columns.h"
#include "ui/win32/Form1.h"

namespace {

struct MenuDeleter {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using Menu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

// Menu item ids: the command's number plus one, so 0 stays "nothing chosen".
UINT_PTR ItemId(ListCommand command) { return static_cast<UINT_PTR>(command) + 1; }

constexpr int ExecutableColumn() { return static_cast<int>(ColumnOf(Field::Executable)); }

std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }

}  // namespace

// Builds the menu for `cell` from kListMenu, greying what can't run now. The local Menu destroys a
// half-built menu on an early return; on success release() hands the handle to the caller, who
// must destroy it.
HMENU TForm1::MakeListMenu(Cell cell, bool fromKeyboard) const {
  Menu menu(CreatePopupMenu());
  if (!menu) return nullptr;
  const bool anySelected = ListView1.NextItem(-1, LVNI_SELECTED) >= 0;
  const bool anyRow = ListView1.ItemCount() > 0;
  // Signs are tested before the casts, as -1 would turn into a huge size_t. A cell of {-1, 0}
  // therefore greys CopyCell.
  const bool aCell = cell.first >= 0 && static_cast<std::size_t>(cell.first) < rows_.RowCount() &&
                     cell.second >= 0 && static_cast<std::size_t>(cell.second) < kColumnCount;
  for (const ListMenuItem& item : kListMenu) {
    bool enabled = true;
    switch (item.command) {
      case ListCommand::CopyRows:
        enabled = anySelected;
        break;
      case ListCommand::CopyCell:
        enabled = aCell;
        break;
      case ListCommand::SelectAll:
        enabled = anyRow;
        break;
      case ListCommand::Refresh:
        break;
    }
    // "caption\tkey": the menu puts the key in its own column on the right.
    std::wstring text = Wide(fromKeyboard ? item.keyboardCaption : item.caption);
    const std::u16string_view shortcut = ShownShortcut(item, fromKeyboard);
    if (!shortcut.empty()) text += L"\t" + Wide(shortcut);
    // One item that can't be added drops the whole menu, so the user is never shown a partial one.
    if (AppendMenuW(menu.get(), MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED),
                    ItemId(item.command), text.c_str()) == 0) {
      return nullptr;
    }
  }
  return menu.release();
}

void TForm1::OnContextMenu(LPARAM at) {
  // (-1, -1) when the keyboard asked for the menu.
  const bool fromKeyboard = at == static_cast<LPARAM>(-1) || at == 0xFFFFFFFF;
  // Through short, so that coordinates left of or above the primary monitor stay negative: 0xFFF6
  // becomes -10, not 65526.
  POINT screen{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  Cell cell{-1, 0};
  if (fromKeyboard) {
    const int current = ListView1.NextItem(-1, LVNI_FOCUSED);
    // The same cell Ctrl+Shift+C copies in OnListKey. With no focused row, current is -1 and
    // CopyCell is greyed.
    cell = {current, ExecutableColumn()};
    // Below the current row's start when it is in view, else the list's corner.
    RECT row{};
    // LVM_GETITEMRECT reads the wanted kind of rectangle from `left` before it overwrites the
    // structure.
    row.left = LVIR_BOUNDS;
    RECT client{};
    GetClientRect(ListView1.Handle(), &client);
    screen = {0, 0};
    if (current >= 0 &&
        SendMessageW(ListView1.Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(current),
                     reinterpret_cast<LPARAM>(&row)) != 0 &&
        row.bottom > 0 && row.bottom <= client.bottom) {
      // A list scrolled sideways has a negative row.left; the menu then starts at the list's left
      // edge.
      screen = {std::max<LONG>(row.left, 0), row.bottom};
    }
    ClientToScreen(ListView1.Handle(), &screen);
  } else {
    POINT local = screen;
    ScreenToClient(ListView1.Handle(), &local);
    cell = ListView1.CellAt(local);
  }
  const Menu menu(MakeListMenu(cell, fromKeyboard));
  if (!menu) return;
  // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND. A dismissed
  // menu gives 0, which matches no item below, so nothing runs.
  const auto chosen = static_cast<UINT_PTR>(
      TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                     screen.x, screen.y, 0, hwnd_, nullptr));
  for (const ListMenuItem& item : kListMenu) {
    if (chosen == ItemId(item.command)) RunListCommand(item.command, cell);
  }
}

// Also called by OnListKey, so menu and keyboard copy a cell the same way. Only CopyCell uses
// `cell`.
void TForm1::RunListCommand(ListCommand command, Cell cell) {
  switch (command) {
    case ListCommand::CopyRows:
      CopySelection();
      break;
    case ListCommand::CopyCell:
      CopyCell(cell.first, cell.second);
      break;
    case ListCommand::SelectAll:
      SelectAll();
      break;
    case ListCommand::Refresh:
      B_RefreshClick();
      break;
  }
}

// Index -1 applies the state to every row in a single call.
void TForm1::SelectAll() const { ListView1.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED); }
