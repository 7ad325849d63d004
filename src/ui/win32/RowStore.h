// The texts of the rows the list shows, kept in one block: a row costs its
// characters, not an allocation per text. Every row has one text per column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Columns.h"

class TRowStore {
 public:
  void Clear() {
    chars_.clear();
    ends_.clear();
  }
  // Starts a row with its first text; a row left short gets empty texts.
  void AddRow(std::u16string_view caption) {
    PadLastRow();
    Append(caption);
  }
  // The next text of the last row; beyond the last column it is dropped.
  void AppendSubText(std::u16string_view text) {
    if (ends_.empty() || ends_.size() % kColumnCount == 0) return;
    Append(text);
  }
  void PadLastRow() {
    while (ends_.size() % kColumnCount != 0) Append({});
  }

  [[nodiscard]] std::size_t Rows() const {
    return (ends_.size() + kColumnCount - 1) / kColumnCount;
  }
  // Empty for a cell that does not exist.
  [[nodiscard]] std::u16string_view Text(std::size_t row, std::size_t column) const {
    const std::size_t cell = row * kColumnCount + column;
    if (column >= kColumnCount || cell >= ends_.size()) return {};
    const std::size_t begin = cell == 0 ? 0 : ends_[cell - 1];
    return {chars_.data() + begin, ends_[cell] - begin};
  }

  // Room for as much as `other` holds, so a refresh of about the size of the
  // last one fills without moving what it has filled.
  void ReserveLike(const TRowStore& other) {
    chars_.reserve(other.chars_.size());
    ends_.reserve(other.ends_.size());
  }

  void Swap(TRowStore& other) noexcept {
    chars_.swap(other.chars_);
    ends_.swap(other.ends_);
  }

 private:
  void Append(std::u16string_view text) {
    chars_.insert(chars_.end(), text.begin(), text.end());
    ends_.push_back(chars_.size());
  }

  std::vector<char16_t> chars_;
  std::vector<std::size_t> ends_;  // where each cell's text ends in chars_
};
