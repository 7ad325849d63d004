#include "ui/win32/ListViewList.h"

#include "ui/win32/ListViewPlace.h"

void ListViewList::Clear() {
  if (!filling_) view_.SetRedraw(false);
  filling_ = true;
  incoming_.Clear();
  incoming_.ReserveLike(shown_);
}

void ListViewList::AddRow(std::u16string_view caption) {
  if (!filling_) Clear();
  incoming_.AddRow(caption);
}

void ListViewList::AppendSubText(std::u16string_view text) { incoming_.AppendSubText(text); }

void ListViewList::Finish() {
  if (!filling_) return;
  filling_ = false;
  // The old texts are still there to note the place's connections by.
  const FollowedRows place(ReadPlace(view_), StoreRows(shown_));

  // The window answers LVN_DELETEALLITEMS, so this is one notification, not
  // one per row; the old texts stay valid until the rows are gone.
  view_.DeleteAllItems();
  shown_.Swap(incoming_);
  incoming_.Clear();
  // The list holds no rows of its own, only their number: inserting rows
  // one by one costs far more than making their texts.
  view_.SetItemCount(static_cast<int>(shown_.RowCount()));
  ApplyPlace(view_, place.Find(StoreRows(shown_)));

  view_.SetRedraw(true);
  // The rows' area only: the frame and the header's captions are unchanged.
  InvalidateRect(view_.Handle(), nullptr, TRUE);
}
