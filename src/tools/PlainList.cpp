/*
 * Collects texts in the newest row; escaping and UTF-8 wait until FormatRow.
 */
#include "tools/PlainList.h"

#include "core/Columns.h"

void PlainList::AddRow(std::u16string_view caption) {
  rows_.emplace_back();
  rows_.back().reserve(kColumnCount);
  rows_.back().emplace_back(caption);
}

void PlainList::AppendSubText(std::u16string_view text) {
  // Without a row, back() would be undefined, so the text is dropped.
  if (!rows_.empty()) rows_.back().emplace_back(text);
}

std::string FormatRow(const PlainList::Row& row) {
  std::string line;
  // No newline is added; an empty row gives an empty line.
  for (std::size_t i = 0; i < row.size(); ++i) AppendRowText(line, row[i], i == 0);
  return line;
}
