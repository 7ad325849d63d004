#include "tools/RowText.h"

#include "text/Utf.h"

namespace {

bool IsPlain(char16_t c) {
  return c < 0x80 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\\';
}

}  // namespace

void AppendEscaped(std::string& line, std::u16string_view text) {
  // Nearly every text is ASCII with nothing to escape: copied in one pass.
  // At the first other character the rest goes the long way.
  const std::size_t at = line.size();
  line.resize(at + text.size());
  std::size_t plain = 0;
  while (plain < text.size() && IsPlain(text[plain])) {
    line[at + plain] = static_cast<char>(text[plain]);
    ++plain;
  }
  line.resize(at + plain);
  if (plain == text.size()) return;
  text.remove_prefix(plain);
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
