// The list's context menu, the same in both windows: its items in order,
// their Japanese captions ('&' marks the access key) and the key that does
// the same from the list, as the menu shows it.
#pragma once

#include <array>
#include <string_view>

enum class ListCommand : unsigned char {
  CopyRows,  // the selected rows, as Ctrl+C copies them
  CopyCell,  // the cell under the pointer; from the keyboard, the current row's executable path
  SelectAll,
  Refresh,
};

struct ListMenuItem {
  ListCommand command;
  std::u16string_view caption;
  std::u16string_view keyboardCaption;  // when the menu was opened from the keyboard
  std::u16string_view shortcut;         // in the form "Ctrl+Shift+C"; empty: none
};

inline constexpr std::array<ListMenuItem, 4> kListMenu{{
    {ListCommand::CopyRows, u"選択行をコピー(&C)", u"選択行をコピー(&C)", u"Ctrl+C"},
    {ListCommand::CopyCell, u"セルの文字列をコピー(&T)", u"実行ファイルのパスをコピー(&P)",
     u"Ctrl+Shift+C"},
    {ListCommand::SelectAll, u"すべて選択(&A)", u"すべて選択(&A)", u"Ctrl+A"},
    {ListCommand::Refresh, u"情報更新(&R)", u"情報更新(&R)", u"F5"},
}};

// The key shown beside an item. Ctrl+Shift+C copies the current row's
// executable path, so it is shown only beside the keyboard's caption.
constexpr std::u16string_view ShownShortcut(const ListMenuItem& item, bool fromKeyboard) {
  if (item.command == ListCommand::CopyCell && !fromKeyboard) return {};
  return item.shortcut;
}
