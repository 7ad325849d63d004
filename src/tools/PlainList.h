// A list held as plain rows of texts: what vantro-rows prints and what tests
// compare. Each row is the caption followed by the appended sub-texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/ConnectionList.h"
#include "tools/RowText.h"

class PlainList final : public ConnectionList {
 public:
  using Row = std::vector<std::u16string>;

  void Clear() override { rows_.clear(); }
  void AddRow(std::u16string_view caption) override;
  void AppendSubText(std::u16string_view text) override;

  [[nodiscard]] const std::vector<Row>& Rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

// One row as a UTF-8 line of tools/RowText.h.
std::string FormatRow(const PlainList::Row& row);
