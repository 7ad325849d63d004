/*
 * Checks the UTF-8 and UTF-16 conversions on well-formed and broken input, and the one-line form
 * of a row. Broken input is replaced by U+FFFD and does not make a conversion fail.
 */
#include <gtest/gtest.h>

#include "text/Utf.h"
#include "tools/PlainList.h"

namespace {

TEST(Text, Utf8DecodingReplacesEveryIllFormedByte) {
  // Each bad byte gives its own U+FFFD, not one per sequence: the three bytes of an encoded
  // surrogate give three, and a cut sequence before "y" gives two and keeps the "y". The text with
  // a NUL needs its length, 3, or it would end after "a".
  const std::pair<std::string, std::u16string> cases[] = {
      {"plain", u"plain"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", u"日本"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},                              // truncated sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"x\xE6\x97y", u"x\uFFFD\uFFFDy"},
  };
  for (const auto& [bytes, chars] : cases) EXPECT_EQ(text::Utf8ToUtf16(bytes), chars) << bytes;
}

TEST(Text, Utf16EncodingRoundTripsAndReplacesLoneSurrogates) {
  EXPECT_EQ(text::Utf16ToUtf8(u"ﾌﾟﾛﾄｺﾙ \U0001F600"), "ﾌﾟﾛﾄｺﾙ \xF0\x9F\x98\x80");
  EXPECT_EQ(text::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(text::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(Text, ValidUtf16HasEverySurrogateInAPair) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"", true},
      {u"ﾌﾟﾛﾄｺﾙ \U0001F600", true},
      {std::u16string(1, char16_t(0xD83D)), false},
      {std::u16string{char16_t(0xD83D), u'x'}, false},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, false},
  };
  for (const auto& [chars, valid] : cases) EXPECT_EQ(text::IsValidUtf16(chars), valid);
}

TEST(Text, RowLinesEscapeSeparatorsInsideTexts) {
  // Tabs separate fields, so a tab, line end or backslash inside a text is escaped and the row
  // stays one line that can be split again. The empty last field still has its separator: four
  // fields, three tabs.
  const PlainList::Row row = {u"TCP", u"a\tb", u"c\nd\\e\rf", u""};
  EXPECT_EQ(FormatRow(row), "TCP\ta\\tb\tc\\nd\\\\e\\rf\t");
}

}  // namespace
