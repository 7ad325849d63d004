// The list's row store and the model over it, checked by Qt's own model
// tester while rows are cleared, added and filled.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <string>

#include "ui/qt/ConnectionModel.h"
#include "ui/qt/RowStore.h"

namespace {

QStringList NineCaptions() {
  QStringList captions;
  for (int i = 1; i <= 9; ++i) captions << QStringLiteral("C%1").arg(i);
  return captions;
}

QString Cell(const QAbstractItemModel& model, int row, int column) {
  return model.data(model.index(row, column)).toString();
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

TEST(RowStore, DropsTextsBeyondTheNinthColumn) {
  TRowStore store;
  store.AddRow(u"0");
  for (int i = 1; i < 9; ++i)
    EXPECT_TRUE(store.AppendSubText(std::u16string(1, static_cast<char16_t>(u'0' + i))));
  EXPECT_FALSE(store.AppendSubText(u"extra"));
  EXPECT_EQ(store.TextCount(0), 9u);
  EXPECT_EQ(store.Text(0, 8), u"8");
  store.AddRow(u"next");  // the dropped text did not leak into the next row
  EXPECT_EQ(store.Text(1, 0), u"next");
}

TEST(ConnectionModel, PassesTheModelTesterThroughEveryListOperation) {
  TConnectionModel model(NineCaptions());
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  for (int round = 0; round < 2; ++round) {
    model.Clear();
    for (int row = 0; row < 5; ++row) {
      model.AddRow(u"TCP");
      for (int column = 1; column < 10; ++column) model.AppendSubText(u"x");
    }
    EXPECT_EQ(model.rowCount(), 5);
  }
  {
    TConnectionModel::TBatchFill fill(model);
    fill.Clear();
    fill.AddRow(u"UDP");
    fill.AppendSubText(u"0.0.0.0");
  }
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(Cell(model, 0, 1), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(Cell(model, 0, 2), QString());
}

TEST(ConnectionModel, AppendingAnnouncesTheChangedCell) {
  TConnectionModel model(NineCaptions());
  model.AddRow(u"TCP");
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.AppendSubText(u"1.2.3.4");
  ASSERT_EQ(changed.count(), 1);
  const auto cell = changed.at(0).at(0).value<QModelIndex>();
  EXPECT_EQ(cell.row(), 0);
  EXPECT_EQ(cell.column(), 1);
  EXPECT_EQ(Cell(model, 0, 1), QStringLiteral("1.2.3.4"));
}

// A whole refresh is one reset: no signal per row, and the view sees the
// new rows only once they are all there.
TEST(ConnectionModel, BatchFillIsOneResetWithoutRowSignals) {
  TConnectionModel model(NineCaptions());
  model.AddRow(u"old");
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

TEST(ConnectionModel, OffersTextsOnlyAndLeftAlignedCaptions) {
  TConnectionModel model(NineCaptions());
  model.AddRow(u"ﾌﾟﾛﾄｺﾙ \U0001F600");  // half-width katakana and a surrogate pair
  const QModelIndex cell = model.index(0, 0);
  EXPECT_EQ(model.data(cell).toString(), QStringLiteral("ﾌﾟﾛﾄｺﾙ \U0001F600"));
  EXPECT_FALSE(model.data(cell, Qt::CheckStateRole).isValid());
  EXPECT_FALSE(model.flags(cell).testFlag(Qt::ItemIsUserCheckable));
  EXPECT_FALSE(model.flags(cell).testFlag(Qt::ItemIsEditable));
  EXPECT_EQ(model.columnCount(), 9);
  EXPECT_EQ(model.headerData(8, Qt::Horizontal).toString(), QStringLiteral("C9"));
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());  // no row header
  EXPECT_FALSE(model.headerData(9, Qt::Horizontal).isValid());
}

}  // namespace
