// The list's row store and the model over it, checked by Qt's own model
// tester while a refresh's batch fill clears and fills the rows.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "core/Columns.h"
#include "ui/qt/ConnectionModel.h"
#include "ui/qt/RowStore.h"

namespace {

QString Cell(const QAbstractItemModel& model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

// Fills the model as a refresh does: one batch, each row given `texts`.
void Fill(TConnectionModel& model, const std::vector<std::vector<std::u16string>>& rows) {
  TConnectionModel::TBatchFill fill(model);
  fill.Clear();
  for (const auto& texts : rows) {
    fill.AddRow(texts.at(0));
    for (std::size_t i = 1; i < texts.size(); ++i) fill.AppendSubText(texts[i]);
  }
}

TEST(RowStore, KeepsEachRowsTextsApart) {
  TRowStore store;
  EXPECT_FALSE(store.AppendSubText(u"orphan"));  // no row yet
  store.AddRow(u"TCP");
  EXPECT_TRUE(store.AppendSubText(u"127.0.0.1"));
  EXPECT_TRUE(store.AppendSubText(u""));
  store.AddRow(u"UDP");
  EXPECT_TRUE(store.AppendSubText(u"ﾛｰｶﾙ"));

  ASSERT_EQ(store.RowCount(), 2u);
  EXPECT_EQ(store.TextCount(0), 3u);
  EXPECT_EQ(store.Text(0, 0), u"TCP");
  EXPECT_EQ(store.Text(0, 1), u"127.0.0.1");
  EXPECT_EQ(store.Text(0, 2), u"");
  EXPECT_EQ(store.Text(0, 3), u"");  // not appended yet
  EXPECT_EQ(store.Text(1, 0), u"UDP");
  EXPECT_EQ(store.Text(1, 1), u"ﾛｰｶﾙ");
  EXPECT_EQ(store.Text(2, 0), u"");  // no such row

  store.Clear();
  EXPECT_EQ(store.RowCount(), 0u);
  EXPECT_EQ(store.Text(0, 0), u"");
}

TEST(RowStore, DropsTextsBeyondTheLastColumn) {
  TRowStore store;
  store.AddRow(u"0");
  for (std::size_t i = 1; i < kColumnCount; ++i) {
    EXPECT_TRUE(store.AppendSubText(std::u16string(1, static_cast<char16_t>(u'0' + i))));
  }
  EXPECT_FALSE(store.AppendSubText(u"extra"));
  EXPECT_EQ(store.TextCount(0), kColumnCount);
  EXPECT_EQ(store.Text(0, kColumnCount - 1),
            std::u16string(1, static_cast<char16_t>(u'0' + kColumnCount - 1)));
  store.AddRow(u"next");  // the dropped text did not leak into the next row
  EXPECT_EQ(store.Text(1, 0), u"next");
}

TEST(ConnectionModel, PassesTheModelTesterThroughRefreshes) {
  TConnectionModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const std::vector<std::u16string> full(kColumnCount + 1, u"x");  // one text too many
  for (const std::size_t rows : {5u, 0u, 3u}) {
    Fill(model, std::vector<std::vector<std::u16string>>(rows, full));
    EXPECT_EQ(model.rowCount(), static_cast<int>(rows));
  }
  Fill(model, {{u"UDP", u"0.0.0.0"}});  // a row not filled to the end
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(Cell(model, 0, 1), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(Cell(model, 0, 2), QString());
}

// A whole refresh is one reset: no signal per row, and the view sees the
// new rows only once they are all there.
TEST(ConnectionModel, BatchFillIsOneResetWithoutRowSignals) {
  TConnectionModel model;
  Fill(model, {{u"old"}});
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  {
    TConnectionModel::TBatchFill fill(model);
    EXPECT_EQ(aboutToReset.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    fill.Clear();
    for (int row = 0; row < 1000; ++row) {
      fill.AddRow(u"TCP");
      fill.AppendSubText(u"a");
    }
  }
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(model.rowCount(), 1000);
  EXPECT_EQ(Cell(model, 0, 0), QStringLiteral("TCP"));
}

TEST(ConnectionModel, OffersTextsOnlyUnderTheTablesCaptions) {
  TConnectionModel model;
  Fill(model, {{u"ﾌﾟﾛﾄｺﾙ \U0001F600"}});  // half-width katakana and a surrogate pair
  const QModelIndex cell = model.index(0, 0);
  EXPECT_EQ(model.data(cell).toString(), QStringLiteral("ﾌﾟﾛﾄｺﾙ \U0001F600"));
  EXPECT_FALSE(model.data(cell, Qt::CheckStateRole).isValid());
  EXPECT_FALSE(model.flags(cell).testFlag(Qt::ItemIsUserCheckable));
  EXPECT_FALSE(model.flags(cell).testFlag(Qt::ItemIsEditable));
  ASSERT_EQ(model.columnCount(), static_cast<int>(kColumnCount));
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    const QString caption = model.headerData(static_cast<int>(i), Qt::Horizontal).toString();
    EXPECT_EQ(caption.toStdU16String(), kColumns[i].caption) << i;
  }
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());  // no row header
  EXPECT_FALSE(model.headerData(static_cast<int>(kColumnCount), Qt::Horizontal).isValid());
}

TEST(ConnectionModel, RowsTextIsOneEscapedLinePerRowInTheGivenOrder) {
  TConnectionModel model;
  Fill(model, {{u"TCP", u"1.2.3.4", u"a\tb", u"c\\d"},
               {u"UDP", u"0.0.0.0", u"line\nbreak"},
               {u"TCP", u"\U0001F600"}});
  // A row with fewer texts still has one tab per column.
  const std::string tabs(kColumnCount - 4, '\t');
  EXPECT_EQ(model.RowsText({2, 0}), "TCP\t\xF0\x9F\x98\x80" + std::string(kColumnCount - 2, '\t') +
                                        "\n" + "TCP\t1.2.3.4\ta\\tb\tc\\\\d" + tabs + "\n");
  EXPECT_EQ(model.RowsText({1}),
            "UDP\t0.0.0.0\tline\\nbreak" + std::string(kColumnCount - 3, '\t') + "\n");
  EXPECT_EQ(model.RowsText({}), "");
  EXPECT_EQ(model.RowsText({-1, 3}), "");  // out of range
}

}  // namespace
