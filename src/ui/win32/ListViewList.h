// The refresh's three list operations over ListView1, a list that holds no
// rows itself: the window keeps the rows' texts and the list view asks for
// the ones it draws. The view is not redrawn while it fills: the old rows
// stay on screen until the new ones are all in, then the list is painted once.
#pragma once

#include <string>

#include "core/ConnectionList.h"
#include "ui/common/RowStore.h"
#include "ui/win32/Controls.h"

class ListViewList final : public ConnectionList {
 public:
  // `shown` holds the texts of the rows the view shows; it is replaced when
  // the fill ends.
  ListViewList(const ListView& view, RowStore& shown, RowStore& spare)
      : view_(view), shown_(shown), incoming_(spare) {}
  // Ends the fill if Finish was not called.
  ~ListViewList() override { Finish(); }
  ListViewList(const ListViewList&) = delete;
  ListViewList& operator=(const ListViewList&) = delete;

  void Clear() override;
  void AddRow(std::u16string_view caption) override;
  void AppendSubText(std::u16string_view text) override;

  // Puts the new rows in place of the old ones, carries the selection, the
  // current row and the scroll position over to their connections
  // (ListViewPlace.h), and repaints once.
  void Finish();

 private:
  const ListView& view_;
  RowStore& shown_;
  RowStore& incoming_;
  bool filling_ = false;
};
