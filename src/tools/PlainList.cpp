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

void AppendEscaped(std::string& line, std::u16string_view text) {
  // The escaped characters are ASCII, so cutting the text at them never
  // splits a surrogate pair.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* escape = nullptr;
    switch (text[i]) {
      case u'\t':
        escape = "\\t";
        break;
      case u'\n':
        escape = "\\n";
        break;
      case u'\r':
        escape = "\\r";
        break;
      case u'\\':
        escape = "\\\\";
        break;
      default:
        continue;
    }
    text::AppendUtf8(line, text.substr(run, i - run));
    line += escape;
    run = i + 1;
  }
  text::AppendUtf8(line, text.substr(run));
}

std::string FormatRow(const TPlainList::Row& row) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i != 0) line.push_back('\t');
    AppendEscaped(line, row[i]);
  }
  return line;
}
