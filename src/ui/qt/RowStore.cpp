#include "ui/qt/RowStore.h"

void TRowStore::Clear() {
  // Give the memory back: a refresh after a large one may be small.
  std::u16string().swap(text_);
  std::vector<Row>().swap(rows_);
}

void TRowStore::Append(Row& row, std::u16string_view text) {
  text_.append(text);
  row.end[row.count] = static_cast<std::uint32_t>(text_.size());
  ++row.count;
}

void TRowStore::AddRow(std::u16string_view caption) {
  Row row;
  row.begin = static_cast<std::uint32_t>(text_.size());
  Append(row, caption);
  rows_.push_back(row);
}

bool TRowStore::AppendSubText(std::u16string_view text) {
  if (rows_.empty() || rows_.back().count >= kMaxTexts) return false;
  // Only the last row grows, so its texts stay at the end of the buffer.
  Append(rows_.back(), text);
  return true;
}

std::size_t TRowStore::TextCount(std::size_t row) const {
  return row < rows_.size() ? rows_[row].count : 0;
}

std::u16string_view TRowStore::Text(std::size_t row, std::size_t column) const {
  if (row >= rows_.size()) return {};
  const Row& r = rows_[row];
  if (column >= r.count) return {};
  const std::uint32_t first = column == 0 ? r.begin : r.end[column - 1];
  return std::u16string_view(text_).substr(first, r.end[column] - first);
}

std::size_t TRowStore::MemoryBytes() const {
  return text_.capacity() * sizeof(char16_t) + rows_.capacity() * sizeof(Row) + sizeof(*this);
}
