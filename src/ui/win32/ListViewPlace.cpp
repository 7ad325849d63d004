#include "ui/win32/ListViewPlace.h"

#include <algorithm>

ListPlace ReadPlace(const ListView& view) {
  ListPlace place;
  place.current = view.NextItem(-1, LVNI_FOCUSED);
  place.top = view.TopIndex();
  const int rows = view.ItemCount();
  const auto selected = static_cast<int>(SendMessageW(view.Handle(), LVM_GETSELECTEDCOUNT, 0, 0));
  if (selected == rows) {
    // Everything (Ctrl+A): no need to ask row by row.
    place.selected.resize(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) place.selected[static_cast<std::size_t>(row)] = row;
    return place;
  }
  place.selected.reserve(static_cast<std::size_t>(std::max(selected, 0)));
  for (int row = view.NextItem(-1, LVNI_SELECTED); row >= 0;
       row = view.NextItem(row, LVNI_SELECTED)) {
    place.selected.push_back(row);
  }
  return place;
}

void ApplyPlace(const ListView& view, const ListPlace& place) {
  const int rows = view.ItemCount();
  if (rows > 0 && place.selected.size() == static_cast<std::size_t>(rows)) {
    view.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  } else {
    for (const int row : place.selected) view.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  }
  if (place.current >= 0 && place.current < rows) {
    view.SetItemState(place.current, LVIS_FOCUSED, LVIS_FOCUSED);
    // A row chosen by the keyboard stays the anchor of Shift+arrow selections.
    SendMessageW(view.Handle(), LVM_SETSELECTIONMARK, 0, place.current);
  }
  // The view may have kept part of its scroll position itself.
  view.ScrollRows(std::min(place.top, std::max(rows - 1, 0)) - view.TopIndex());
}
