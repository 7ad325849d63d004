// The style description the window reads, and the one shipped in resources/.
#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "ui/qt/Resources.h"
#include "ui/qt/StyleDescription.h"
#include "ui/qt/StyleLoader.h"

namespace {

std::string ReadText(const QString& path) {
  const QByteArray bytes = ReadResource(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TEST(StyleDescriptionParse, ReadsKeysColoursAndMetrics) {
  const auto style = TStyleDescription::Parse(
      "# comment = not a key\n"
      "name = Ruby Graphite\n"
      "  a.colour =   #9B2335  \r\n"
      "bad.colour = #9B23\n"
      "word.colour = red\n"
      "hex.prefix = #0x1234\n"
      "width = 2\n"
      "negative = -1\n"
      "mixed = 3px\n");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->Name(), "Ruby Graphite");
  EXPECT_EQ(style->Colour("a.colour"), 0x9B2335u);
  EXPECT_FALSE(style->Colour("bad.colour"));
  EXPECT_FALSE(style->Colour("word.colour"));
  EXPECT_FALSE(style->Colour("hex.prefix"));
  EXPECT_FALSE(style->Colour("absent"));
  EXPECT_EQ(style->Metric("width"), 2);
  EXPECT_FALSE(style->Metric("negative"));
  EXPECT_FALSE(style->Metric("mixed"));
  EXPECT_FALSE(style->Metric("absent"));
}

TEST(StyleDescriptionParse, RejectsLinesWithoutKeyAndValue) {
  EXPECT_FALSE(TStyleDescription::Parse("name = x\njust words\n"));
  EXPECT_FALSE(TStyleDescription::Parse(" = #000000\n"));
  EXPECT_TRUE(TStyleDescription::Parse("\n\n# only comments\n"));
}

// The description in resources/ is the one linked under /VCLSTYLE/RUBYGRAPHITE,
// and it holds every colour and metric the look is made from.
TEST(LinkedStyle, IsTheShippedDescriptionAndComplete) {
  EnsureResources();
  const std::string linked = ReadText(kLinkedStyles + QStringLiteral("/RUBYGRAPHITE"));
  ASSERT_FALSE(linked.empty());
  EXPECT_EQ(linked, ReadText(QStringLiteral(VANTRO_STYLE_FILE)));
  const auto style = TStyleDescription::Parse(linked);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->Name(), "Ruby Graphite");
  const auto sheet = MakeStyleSheet(*style);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->contains(QStringLiteral("gridline-color")));
  EXPECT_TRUE(sheet->contains(QStringLiteral("QPushButton:focus")));
  EXPECT_TRUE(sheet->contains(QStringLiteral("QPushButton:hover")));
  EXPECT_TRUE(MakePalette(*style));
}

TEST(LinkedStyle, AMissingColourMakesNoLook) {
  const std::string text = ReadText(QStringLiteral(VANTRO_STYLE_FILE));
  const std::string key = "list.grid";
  std::string cut;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t eol = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, eol - pos);
    if (line.rfind(key + " ", 0) != 0) cut += line + "\n";
    pos = eol + 1;
  }
  ASSERT_NE(cut.size(), text.size());
  const auto style = TStyleDescription::Parse(cut);
  ASSERT_TRUE(style);
  EXPECT_FALSE(MakeStyleSheet(*style));
  EXPECT_FALSE(MakePalette(*style));
}

}  // namespace
