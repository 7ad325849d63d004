#include "tools/PlainList.h"

#include "text/Utf.h"

void TPlainList::AddRow(std::u16string caption) {
  rows_.emplace_back();
  rows_.back().reserve(9);
  rows_.back().push_back(std::move(caption));
}

void TPlainList::AppendSubText(std::u16string text) {
  if (!rows_.empty()) rows_.back().push_back(std::move(text));
}

std::string FormatRow(const TPlainList::Row& row) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i != 0) line.push_back('\t');
    for (char c : text::Utf16ToUtf8(row[i])) {
      switch (c) {
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\\': line += "\\\\"; break;
        default: line.push_back(c);
      }
    }
  }
  return line;
}
