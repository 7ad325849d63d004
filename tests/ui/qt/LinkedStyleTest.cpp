// The style description the window reads, and the one shipped in resources/.
#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "ui/qt/Resources.h"
#include "ui/qt/StyleLoader.h"

namespace {

std::string ReadText(const QString& path) {
  const QByteArray bytes = ReadResource(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The description in resources/ is the one linked under /VCLSTYLE/RUBYGRAPHITE,
// and it holds every colour and metric the look is made from.
TEST(LinkedStyle, IsTheShippedDescriptionAndComplete) {
  EnsureResources();
  const std::string linked = ReadText(kLinkedStyles + QStringLiteral("/RUBYGRAPHITE"));
  ASSERT_FALSE(linked.empty());
  EXPECT_EQ(linked, ReadText(QStringLiteral(VANTRO_STYLE_FILE)));
  const StyleDescription style = StyleDescription::Parse(linked);
  EXPECT_EQ(style.Name(), "Ruby Graphite");
  const auto sheet = MakeStyleSheet(style);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->contains(QStringLiteral("gridline-color")));
  EXPECT_TRUE(sheet->contains(QStringLiteral("QPushButton:focus")));
  EXPECT_TRUE(sheet->contains(QStringLiteral("QPushButton:hover")));
  EXPECT_TRUE(sheet->contains(QStringLiteral("qproperty-currentRowColour: #ff9ebb")));
  EXPECT_TRUE(sheet->contains(QStringLiteral("qproperty-hoverRowColour: #45323b")));
  const auto palette = MakePalette(style);
  ASSERT_TRUE(palette);
  // Greyed menu items look greyed, not brighter than the others.
  EXPECT_EQ(palette->color(QPalette::Disabled, QPalette::WindowText), QColor(0x86, 0x83, 0x8A));
  EXPECT_EQ(palette->color(QPalette::Disabled, QPalette::Text), QColor(0x86, 0x83, 0x8A));
  EXPECT_EQ(palette->color(QPalette::Active, QPalette::WindowText), QColor(0xE6, 0xE4, 0xE1));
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
  const StyleDescription style = StyleDescription::Parse(cut);
  EXPECT_FALSE(MakeStyleSheet(style));
  EXPECT_FALSE(MakePalette(style));
}

}  // namespace
