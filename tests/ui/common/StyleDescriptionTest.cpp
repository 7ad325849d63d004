// The one reader of the style description, as both windows use it, and the
// description shipped in resources/ read by it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ui/common/StyleDescription.h"

namespace {

// Feeds short texts to StyleDescription::Parse and asks the result for a name, colours and metrics
// by key, then does the same with the shipped file. Parsing does not fail as a whole: a line that
// cannot be read is skipped, and a value of the wrong form shows up as an empty result when its
// key is asked for. That is why the tests check for presence as well as for values.
TEST(StyleDescription, ReadsKeysColoursAndMetrics) {
  // The comment line holds an equals sign on purpose, so a reader that only split at it would
  // store a key. The other lines mix blanks, tabs and a carriage return around keys and values,
  // which must all be trimmed.
  const StyleDescription style = StyleDescription::Parse(
      "# comment = not a key\n"
      "name = Ruby Graphite\n"
      "  a.colour =   #9B2335  \r\n"
      "\tlower.colour\t=\t#e0115f\n"
      "width = 2\n"
      "zero = 0\n"
      "cap = 64\n");
  EXPECT_EQ(style.Name(), "Ruby Graphite");
  EXPECT_EQ(style.Colour("a.colour"), 0x9B2335u);
  EXPECT_EQ(style.Colour("lower.colour"), 0xE0115Fu);
  EXPECT_EQ(style.Metric("width"), 2);
  EXPECT_EQ(style.Metric("zero"), 0);
  EXPECT_EQ(style.Metric("cap"), StyleDescription::kMaxMetric);
  EXPECT_FALSE(style.Colour("comment"));
  EXPECT_FALSE(style.Colour("# comment"));
}

struct ValueCase {
  const char* value;
  bool colour;  // read as a colour
  bool metric;  // read as a metric
};

TEST(StyleDescription, ValuesThatAreNotColoursOrMetrics) {
  // Several colours here have six characters after the # but include a sign, an x or a G, which a
  // general number parser might accept or stop at. For metrics, 65 is one past the limit,
  // 4294967296 is 2^32 and would wrap to 0 in 32 bits, and the twenty nines do not fit in 64 bits.
  const ValueCase cases[] = {
      {"#9B2335", true, false},
      {"#9B23", false, false},
      {"#9B2335AA", false, false},
      {"red", false, false},
      {"#0x1234", false, false},
      {"9B2335A", false, false},
      {"#+12345", false, false},
      {"#-12345", false, false},
      {"#E6E4EG", false, false},
      {"", false, false},
      {"4", false, true},
      {"-1", false, false},
      {"+4", false, false},
      {"3px", false, false},
      {"65", false, false},
      {"4294967296", false, false},
      {"99999999999999999999", false, false},
      {"4 4", false, false},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.value);
    const StyleDescription style = StyleDescription::Parse(std::string("key = ") + c.value);
    EXPECT_EQ(style.Colour("key").has_value(), c.colour);
    EXPECT_EQ(style.Metric("key").has_value(), c.metric);
  }
}

TEST(StyleDescription, SkipsLinesItCannotReadAndKeepsTheRest) {
  // Two of these lines have no equals sign and two have nothing before it. The last line must
  // count even though the text ends without a newline.
  const StyleDescription style = StyleDescription::Parse(
      "just words\n"
      " = #000000\n"
      "=\n"
      "name = x\n"
      "future syntax: 3\n"
      "width = 3");  // no final newline
  EXPECT_EQ(style.Name(), "x");
  EXPECT_EQ(style.Metric("width"), 3);
  EXPECT_FALSE(style.Colour(""));
}

TEST(StyleDescription, ALaterLineWinsAndAByteOrderMarkIsNoPartOfTheFirstKey) {
  // The \xBF escape ends at the n because n is no hex digit. A key starting with a to f would be
  // swallowed by the escape, so the literal would have to be split there.
  const StyleDescription style =
      StyleDescription::Parse("\xEF\xBB\xBFname = first\nwidth = 1\nname = second\n");
  EXPECT_EQ(style.Name(), "second");
  EXPECT_EQ(style.Metric("width"), 1);
  // The text above would give "second" even if the mark spoiled its first key, so the mark is
  // tested again with a single line.
  EXPECT_EQ(StyleDescription::Parse("\xEF\xBB\xBFname = only").Name(), "only");
}

TEST(StyleDescription, EmptyTextsGiveNothing) {
  for (const char* text : {"", "\n\n", "# only comments\n", "\r\n"}) {
    const StyleDescription style = StyleDescription::Parse(text);
    EXPECT_EQ(style.Name(), "");
    EXPECT_FALSE(style.Colour("name"));
  }
}

// Every key either window draws with is in the shipped description and
// reads as what it is.
TEST(StyleDescription, TheShippedDescriptionHoldsEveryKeyTheWindowsUse) {
  std::ifstream in(VANTRO_STYLE_FILE, std::ios::binary);
  // Stops here when the file cannot be opened; otherwise the text would be empty and every key
  // below would be reported as missing.
  ASSERT_TRUE(in) << VANTRO_STYLE_FILE;
  std::ostringstream text;
  text << in.rdbuf();
  const StyleDescription style = StyleDescription::Parse(text.str());
  EXPECT_EQ(style.Name(), "Ruby Graphite");
  for (const char* key : {"window.background",
                          "window.text",
                          "panel.background",
                          "panel.border",
                          "button.background",
                          "button.background.hover",
                          "button.background.pressed",
                          "button.text",
                          "button.border",
                          "button.border.focus",
                          "list.background",
                          "list.background.alternate",
                          "list.text",
                          "list.grid",
                          "list.hover",
                          "list.selection.background",
                          "list.selection.text",
                          "list.focus",
                          "header.background",
                          "header.text",
                          "header.border",
                          "header.accent"}) {
    // Tests that a colour is present, not its number, so black (0) passes as well.
    EXPECT_TRUE(style.Colour(key)) << key;
  }
  for (const char* key : {"button.border.width", "button.focus.width", "button.radius"}) {
    EXPECT_TRUE(style.Metric(key)) << key;
  }
}

}  // namespace
