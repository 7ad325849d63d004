// The refresh's three list operations over ListView1.
#pragma once

#include "core/ConnectionList.h"
#include "ui/win32/Controls.h"

class TListViewList final : public TConnectionList {
 public:
  explicit TListViewList(const TListView& view) : view_(view) {}

  void Clear() override;
  void AddRow(std::u16string caption) override;
  void AppendSubText(std::u16string text) override;

 private:
  const TListView& view_;
  int lastRow_ = -1;
  int nextSubItem_ = 1;
};
