/*
 * Converts text between UTF-8 and UTF-16, checks UTF-16 for unpaired surrogates and appends
 * decimal numbers. Both conversions copy runs of ASCII directly and handle the rest one code point
 * at a time. Malformed input never fails a conversion: it turns into U+FFFD, so a caller that must
 * not lose data has to check beforehand. Nothing is shared between calls.
 */
#include "text/Utf.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace text {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Expects a code point DecodeOne accepted: at most 0x10FFFF and no surrogate. Above 0xFFFF it
// writes a pair: U+1F600 less 0x10000 is 0xF600, whose top bits 0x3D give D83D and low ten bits
// 0x200 give DE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

// Length of the well-formed sequence starting at s[i] (Unicode table 3-7),
// or 0 when it is ill-formed; the decoded code point goes to *cp.
std::size_t DecodeOne(std::string_view s, std::size_t i, char32_t* cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t len = 0;
  // Bounds for the second byte only; some lead bytes narrow them below, while later bytes take the
  // full 80..BF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // After E0 a lower second byte would be an overlong form; after ED a higher one would encode a
    // surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    // Likewise F0 must reach at least 0x10000, and F4 must not pass 0x10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Rejects a sequence cut off by the end of the text before its missing bytes are read.
  if (i + len > s.size()) return 0;
  const unsigned char b1 = byte(i + 1);
  if (b1 < lo || b1 > hi) return 0;
  // The mask keeps the lead byte's payload bits, 0x0F for length 3. E2 82 AC gives 2, then 0x82,
  // then 0x20AC.
  char32_t value = b0 & (0xFF >> (len + 1));
  value = (value << 6) | (b1 & 0x3F);
  for (std::size_t k = 2; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  *cp = value;
  return len;
}

// How many characters from `at` on are ASCII.
template <typename Char>
std::size_t AsciiRun(std::basic_string_view<Char> text, std::size_t at) {
  std::size_t end = at;
  // Made unsigned first, or a signed char of 0x80 and up would be negative.
  while (end < text.size() &&
         static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(text[end])) < 0x80) {
    ++end;
  }
  return end - at;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  // Enough for any input: no byte yields more than one unit, and four-byte sequences yield two.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Paths and names are mostly ASCII: copy such a run without decoding.
    const std::size_t run = AsciiRun(bytes, i);
    if (run > 0) {
      const std::size_t at = out.size();
      out.resize(at + run);
      for (std::size_t k = 0; k < run; ++k) out[at + k] = static_cast<char16_t>(bytes[i + k]);
      i += run;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = DecodeOne(bytes, i, &cp);
    if (len == 0) {
      // One replacement per maximal ill-formed subpart is overkill here;
      // one per offending byte keeps the text's length honest.
      out.push_back(kReplacement);
      // Moves one byte only, so a valid character right after a broken sequence survives: E2 82 41
      // becomes two replacements and "A".
      ++i;
      continue;
    }
    AppendCodePoint(out, cp);
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view chars) {
  std::string out;
  AppendUtf8(out, chars);
  return out;
}

void AppendUtf8(std::string& out, std::u16string_view chars) {
  // Exact for ASCII only; other characters need two to four bytes and may make the string grow
  // again.
  out.reserve(out.size() + chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::size_t run = AsciiRun(chars, i);
    if (run > 0) {
      const std::size_t at = out.size();
      out.resize(at + run);
      for (std::size_t k = 0; k < run; ++k) out[at + k] = static_cast<char>(chars[i + k]);
      // One less than the run, as the loop's own ++i adds the last step.
      i += run - 1;
      continue;
    }
    char32_t cp = chars[i];
    // A high surrogate counts only with a low one right behind it; either half alone becomes
    // U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 &&
        chars[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

// True exactly when Utf16ToUtf8 would replace nothing; empty text is valid.
bool IsValidUtf16(std::u16string_view chars) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char16_t c = chars[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= chars.size() || chars[i + 1] < 0xDC00 || chars[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

void AppendDecimal(std::u16string& out, unsigned long long value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits.
  std::array<char16_t, 20> digits{};
  std::size_t n = 0;
  // Runs at least once so that zero gives "0". Digits come out lowest first, 407 as 7, 0, 4, hence
  // the backward copy.
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace text
