// The user's place in ListView1 (current row, selection, first row in view)
// read before a refresh and put back after it, where the rule of
// ui/common/ListPlace.h finds their connections among the new rows.
#pragma once

#include "ui/common/ListPlace.h"
#include "ui/win32/Controls.h"
#include "ui/win32/RowStore.h"

// The window's row texts as the rule reads them.
class TStoreRows final : public TRowSource {
 public:
  explicit TStoreRows(const TRowStore& rows) : rows_(rows) {}
  [[nodiscard]] std::size_t RowCount() const override { return rows_.Rows(); }
  [[nodiscard]] std::u16string_view Text(std::size_t row, std::size_t column) const override {
    return rows_.Text(row, column);
  }

 private:
  const TRowStore& rows_;
};

[[nodiscard]] TListPlace ReadPlace(const TListView& view);
// Makes `place` the list's current row (the anchor of Shift selections
// too), selection and first row in view.
void ApplyPlace(const TListView& view, const TListPlace& place);
