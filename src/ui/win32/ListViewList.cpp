#include "ui/win32/ListViewList.h"

namespace {

// The list copies the text; the pointer only has to live for the call.
wchar_t* Wide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }

}  // namespace

void TListViewList::Clear() {
  view_.DeleteAllItems();
  lastRow_ = -1;
}

void TListViewList::AddRow(std::u16string caption) {
  lastRow_ = view_.InsertItem(view_.ItemCount(), Wide(caption));
  nextSubItem_ = 1;
}

void TListViewList::AppendSubText(std::u16string text) {
  if (lastRow_ < 0) return;
  view_.SetItemText(lastRow_, nextSubItem_++, Wide(text));
}
