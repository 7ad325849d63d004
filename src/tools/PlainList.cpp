/*
 * Keeps each row's texts in memory, caption first, and joins a row into one line with
 * AppendRowText.
 */
#include "tools/PlainList.h"

#include "core/Columns.h"

void PlainList::AddRow(std::u16string caption) {
  rows_.emplace_back();
  rows_.back().reserve(kColumnCount);
  rows_.back().push_back(std::move(caption));
}

void PlainList::AppendSubText(std::u16string text) {
  // back() needs a row, so a sub-text before the first is dropped.
  if (!rows_.empty()) rows_.back().push_back(std::move(text));
}

std::string FormatRow(const PlainList::Row& row) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) AppendRowText(line, row[i], i == 0);
  return line;
}
