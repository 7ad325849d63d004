// A list that keeps no texts: the refresh into it costs the table read,
// the process lookups and the making of the texts, and nothing else. It
// counts rows, and the rows whose local address is in the load's block.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/ConnectionList.h"

class TNullList final : public ConnectionList {
 public:
  void Clear() override {
    rows_ = 0;
    loadRows_ = 0;
  }
  void AddRow(std::u16string_view /*caption*/) override {
    ++rows_;
    column_ = 1;
  }
  void AppendSubText(std::u16string_view text) override {
    // Column 2 is the local address.
    if (++column_ == 2 && text.starts_with(u"127.77.")) ++loadRows_;
  }

  [[nodiscard]] std::size_t Rows() const { return rows_; }
  [[nodiscard]] std::size_t LoadRows() const { return loadRows_; }

 private:
  std::size_t rows_ = 0;
  std::size_t loadRows_ = 0;
  std::size_t column_ = 0;
};
