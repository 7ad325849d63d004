/*
 * Packs the texts of all rows end to end in one buffer and finds them again by offsets: a text
 * starts where the one before it in its row ends. Rows are filled in order, AddRow first and then
 * AppendSubText for that row. A view from Text points into the buffer, so it must not be used
 * after the store changes.
 */
#include "ui/common/RowStore.h"

void RowStore::Clear() {
  text_.clear();
  rows_.clear();
}

void RowStore::Release() {
  // clear() would keep the capacity; the temporary takes the buffer and frees it at once.
  std::u16string().swap(text_);
  std::vector<Row>().swap(rows_);
}

void RowStore::Append(Row& row, std::u16string_view text) {
  text_.append(text);
  // Callers make sure that count is below kMaxTexts; offsets are 32 bits wide.
  row.end[row.count] = static_cast<std::uint32_t>(text_.size());
  ++row.count;
}

void RowStore::AddRow(std::u16string_view caption) {
  Row row;
  row.begin = static_cast<std::uint32_t>(text_.size());
  Append(row, caption);
  rows_.push_back(row);
}

bool RowStore::AppendSubText(std::u16string_view text) {
  if (rows_.empty() || rows_.back().count >= kMaxTexts) return false;
  // Only the last row grows, so its texts stay at the end of the buffer.
  Append(rows_.back(), text);
  return true;
}

std::size_t RowStore::TextCount(std::size_t row) const {
  return row < rows_.size() ? rows_[row].count : 0;
}

std::u16string_view RowStore::Text(std::size_t row, std::size_t column) const {
  if (row >= rows_.size()) return {};
  const Row& r = rows_[row];
  if (column >= r.count) return {};
  // With "ab" and "cde" in a row beginning at 10, the ends are 12 and 15, so column 1 is
  // characters 12 to 15.
  const std::uint32_t first = column == 0 ? r.begin : r.end[column - 1];
  return std::u16string_view(text_).substr(first, r.end[column] - first);
}

std::size_t RowStore::MemoryBytes() const {
  return text_.capacity() * sizeof(char16_t) + rows_.capacity() * sizeof(Row) + sizeof(*this);
}

void RowStore::ReserveLike(const RowStore& other) {
  text_.reserve(other.text_.size());
  rows_.reserve(other.rows_.size());
}

void RowStore::Swap(RowStore& other) noexcept {
  text_.swap(other.text_);
  rows_.swap(other.rows_);
}
