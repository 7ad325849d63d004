#include "tools/RowText.h"

#include <array>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/Utf.h"

namespace {

// The ASCII characters a line keeps as they are: all but the three control
// characters a line escapes and the backslash that starts an escape.
constexpr std::array<bool, 0x80> kPlain = [] {
  std::array<bool, 0x80> plain{};
  plain.fill(true);
  for (char c : {'\t', '\n', '\r', '\\'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

bool IsPlain(char16_t c) { return c < 0x80 && kPlain[c]; }

}  // namespace

std::size_t CopyPlainStart(char* out, std::u16string_view text) {
  const char16_t* const begin = text.data();
  const char16_t* const end = begin + text.size();
  const char16_t* from = begin;
#if defined(__SSE2__)
  // Eight characters at a time, while all eight are plain: the addresses,
  // states and paths of a row are runs of eight and more.
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i tab = _mm_set1_epi16('\t');
  const __m128i newline = _mm_set1_epi16('\n');
  const __m128i carriageReturn = _mm_set1_epi16('\r');
  const __m128i backslash = _mm_set1_epi16('\\');
  while (end - from >= 8) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i escaped = _mm_or_si128(_mm_cmpeq_epi16(chars, tab), _mm_cmpeq_epi16(chars, newline));
    escaped = _mm_or_si128(escaped, _mm_cmpeq_epi16(chars, carriageReturn));
    escaped = _mm_or_si128(escaped, _mm_cmpeq_epi16(chars, backslash));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(chars, notAscii), _mm_setzero_si128());
    // All eight plain: every byte of the mask has its top bit set.
    if (_mm_movemask_epi8(_mm_andnot_si128(escaped, ascii)) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(chars, chars));
    from += 8;
    out += 8;
  }
#endif
  while (from != end && IsPlain(*from)) *out++ = static_cast<char>(*from++);
  return static_cast<std::size_t>(from - begin);
}

void AppendEscaped(std::string& line, std::u16string_view text) {
  // Nearly every text is ASCII with nothing to escape: copied in one pass.
  // At the first other character the rest goes the long way.
  const std::size_t at = line.size();
  line.resize(at + text.size());
  const std::size_t plain = CopyPlainStart(line.data() + at, text);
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
