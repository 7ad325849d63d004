// The list model over the common row store, checked by Qt's own model
// tester while a refresh's batch fill clears and fills the rows.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "core/Columns.h"
#include "ui/qt/ConnectionModel.h"

namespace {

QString Cell(const QAbstractItemModel& model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

// Fills the model as a refresh does: one batch, each row given `texts`.
void Fill(ConnectionModel& model, const std::vector<std::vector<std::u16string>>& rows) {
  ConnectionModel::BatchFill fill(model);
  fill.Clear();
  for (const auto& texts : rows) {
    fill.AddRow(texts.at(0));
    for (std::size_t i = 1; i < texts.size(); ++i) fill.AppendSubText(texts[i]);
  }
}

TEST(ConnectionModel, PassesTheModelTesterThroughRefreshes) {
  ConnectionModel model;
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
  ConnectionModel model;
  Fill(model, {{u"old"}});
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  {
    ConnectionModel::BatchFill fill(model);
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
  ConnectionModel model;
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

}  // namespace
