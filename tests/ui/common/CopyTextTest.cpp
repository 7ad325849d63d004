// The text both windows copy of the selected rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Columns.h"
#include "text/Utf.h"
#include "tools/PlainList.h"
#include "ui/common/CopyText.h"

namespace {

RowStore Store(const std::vector<std::vector<std::u16string>>& rows) {
  RowStore store;
  for (const auto& texts : rows) {
    store.AddRow(texts.at(0));
    for (std::size_t i = 1; i < texts.size(); ++i) store.AppendSubText(texts[i]);
  }
  return store;
}

// The Qt window's copy ("\n" line ends) as UTF-8.
std::string Utf8(const RowStore& store, const std::vector<int>& rows) {
  return text::Utf16ToUtf8(CopyText(store, rows, "\n"));
}

TEST(CopyText, IsOneEscapedLinePerRowInTheGivenOrder) {
  const RowStore store = Store({{u"TCP", u"1.2.3.4", u"a\tb", u"c\\d"},
                                {u"UDP", u"0.0.0.0", u"line\nbreak"},
                                {u"TCP", u"\U0001F600"}});
  // A row with fewer texts still has one tab per column.
  const std::string tabs(kColumnCount - 4, '\t');
  EXPECT_EQ(Utf8(store, {2, 0}), "TCP\t\xF0\x9F\x98\x80" + std::string(kColumnCount - 2, '\t') +
                                     "\n" + "TCP\t1.2.3.4\ta\\tb\tc\\\\d" + tabs + "\n");
  EXPECT_EQ(Utf8(store, {1}),
            "UDP\t0.0.0.0\tline\\nbreak" + std::string(kColumnCount - 3, '\t') + "\n");
  EXPECT_EQ(Utf8(store, {}), "");
  EXPECT_EQ(Utf8(store, {-1, 3}), "");  // out of range
}

// The Windows clipboard's lines: each row as vantro-rows prints it
// (FormatRow), ended by "\r\n"; a short row is padded to every column.
TEST(CopyText, WindowsLinesAreTheRowDumpsLinesEndedByCrLf) {
  // Every column's text, with a tab and a backslash to escape.
  PlainList::Row full;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    full.push_back(u"c\t" + std::u16string(column + 1, u'\\'));
  }
  PlainList::Row padded{u"UDP", u"\U0001F600"};
  const RowStore store = Store({full, padded});
  padded.resize(kColumnCount);
  const std::u16string text = CopyText(store, {0, 1, 2}, "\r\n");
  EXPECT_EQ(text, text::Utf8ToUtf16(FormatRow(full) + "\r\n" + FormatRow(padded) + "\r\n"));
  EXPECT_EQ(CopyText(store, {}, "\r\n"), u"");
}

}  // namespace
