// The rows of the connection list, kept compact: every text of every row in
// one UTF-16 buffer and, per row, where its texts end. 100,000 rows cost
// their characters plus a few dozen bytes each, and no toolkit object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Columns.h"

class TRowStore {
 public:
  // A row holds one text per column; further texts are dropped.
  static constexpr std::size_t kMaxTexts = kColumnCount;

  void Clear();
  void AddRow(std::u16string_view caption);
  // Appends to the last row; false when there is no row or it is full.
  bool AppendSubText(std::u16string_view text);

  [[nodiscard]] std::size_t RowCount() const { return rows_.size(); }
  // How many texts the row holds (caption included).
  [[nodiscard]] std::size_t TextCount(std::size_t row) const;
  // The row's text in `column`; empty when the row has no such text yet.
  [[nodiscard]] std::u16string_view Text(std::size_t row, std::size_t column) const;
  // Bytes held by the store, for the benchmark's per-row figure.
  [[nodiscard]] std::size_t MemoryBytes() const;

 private:
  struct Row {
    std::uint32_t begin = 0;                     // first character in text_
    std::array<std::uint32_t, kMaxTexts> end{};  // end of each text in text_
    std::uint8_t count = 0;                      // texts present
  };

  void Append(Row& row, std::u16string_view text);

  std::u16string text_;
  std::vector<Row> rows_;
};
