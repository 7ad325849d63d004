#include "ui/win32/ListViewList.h"

#include <algorithm>

void TListViewList::Clear() {
  if (!filling_) view_.SetRedraw(false);
  filling_ = true;
  incoming_.Clear();
  incoming_.ReserveLike(shown_);
}

void TListViewList::AddRow(std::u16string caption) {
  if (!filling_) Clear();
  incoming_.AddRow(caption);
}

void TListViewList::AppendSubText(std::u16string text) { incoming_.AppendSubText(text); }

void TListViewList::Finish() {
  if (!filling_) return;
  filling_ = false;
  const int current = view_.NextItem(-1, LVNI_FOCUSED);
  const bool currentSelected = current >= 0 && view_.Selected(current);
  const int top = view_.TopIndex();

  // The window answers LVN_DELETEALLITEMS, so this is one notification, not
  // one per row; the old texts stay valid until the rows are gone.
  view_.DeleteAllItems();
  incoming_.PadLastRow();
  shown_.Swap(incoming_);
  incoming_.Clear();
  // The list holds no rows of its own, only their number: inserting rows
  // one by one costs far more than making their texts.
  view_.SetItemCount(static_cast<int>(shown_.Rows()));

  const int rows = view_.ItemCount();
  if (current >= 0 && rows > 0) {
    const int kept = std::min(current, rows - 1);
    const UINT state = LVIS_FOCUSED | (currentSelected ? LVIS_SELECTED : 0u);
    view_.SetItemState(kept, state, LVIS_FOCUSED | LVIS_SELECTED);
    // A row chosen by the keyboard stays the anchor of Shift+arrow selections.
    SendMessageW(view_.Handle(), LVM_SETSELECTIONMARK, 0, kept);
  }
  // Back to the old first visible row; the view may have kept part of its
  // scroll position itself.
  view_.ScrollRows(std::min(top, std::max(rows - 1, 0)) - view_.TopIndex());

  view_.SetRedraw(true);
  // The rows' area only: the frame and the header's captions are unchanged.
  InvalidateRect(view_.Handle(), nullptr, TRUE);
}
