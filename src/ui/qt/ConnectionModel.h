// The model behind ListView1: a table over RowStore with the columns of
// core/Columns.h. Texts become QStrings only when the view asks for them.
#pragma once

#include <QAbstractTableModel>

#include "core/ConnectionList.h"
#include "ui/common/RowStore.h"

class ConnectionModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ConnectionModel(QObject* parent = nullptr);

  [[nodiscard]] const RowStore& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The list operations for a whole refresh: one model reset around the
  // fill instead of a signal per row. Views are not painted meanwhile, so
  // the old rows stay on screen until the new ones are all there.
  class BatchFill final : public ConnectionList {
   public:
    explicit BatchFill(ConnectionModel& model);
    ~BatchFill() override;
    BatchFill(const BatchFill&) = delete;
    BatchFill& operator=(const BatchFill&) = delete;

    void Clear() override { model_.rows_.Release(); }
    void AddRow(std::u16string_view caption) override { model_.rows_.AddRow(caption); }
    void AppendSubText(std::u16string_view text) override { model_.rows_.AppendSubText(text); }

   private:
    ConnectionModel& model_;
  };

 private:
  RowStore rows_;
};
