// The rows of the connection list as both windows keep them, compact: every
// text of every row in one UTF-16 buffer and, per row, where its texts end.
// 100,000 rows cost their characters plus a few dozen bytes each, and no
// toolkit object. The windows' views ask it for the texts they draw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Columns.h"
#include "ui/common/ListPlace.h"

class RowStore {
 public:
  // A row holds one text per column; further texts are dropped.
  static constexpr std::size_t kMaxTexts = kColumnCount;

  // Drops the rows and keeps the room they took, to be filled again.
  void Clear();
  // Drops the rows and gives their memory back: a refresh after a large
  // one may be small.
  void Release();
  void AddRow(std::u16string_view caption);
  // Appends to the last row; false when there is no row or it is full.
  bool AppendSubText(std::u16string_view text);

  [[nodiscard]] std::size_t RowCount() const { return rows_.size(); }
  // How many texts the row holds (caption included).
  [[nodiscard]] std::size_t TextCount(std::size_t row) const;
  // The row's text in `column`; empty when the row has no such text.
  [[nodiscard]] std::u16string_view Text(std::size_t row, std::size_t column) const;
  // Bytes held by the store, for the benchmark's per-row figure.
  [[nodiscard]] std::size_t MemoryBytes() const;

  // Room for as much as `other` holds, so a refresh of about the size of the
  // last one fills without moving what it has filled.
  void ReserveLike(const RowStore& other);
  void Swap(RowStore& other) noexcept;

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

// A store's rows as the rule of ListPlace.h reads them.
class StoreRows final : public RowSource {
 public:
  explicit StoreRows(const RowStore& rows) : rows_(rows) {}
  [[nodiscard]] std::size_t RowCount() const override { return rows_.RowCount(); }
  [[nodiscard]] std::u16string_view Text(std::size_t row, std::size_t column) const override {
    return rows_.Text(row, column);
  }

 private:
  const RowStore& rows_;
};
