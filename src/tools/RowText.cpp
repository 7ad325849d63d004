#include "tools/RowText.h"

#include "text/Utf.h"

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

void AppendRowText(std::string& line, std::u16string_view text, bool first) {
  if (!first) line.push_back('\t');
  AppendEscaped(line, text);
}
