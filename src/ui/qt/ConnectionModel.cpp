#include "ui/qt/ConnectionModel.h"

#include <QStringView>
#include <algorithm>
#include <climits>
#include <utility>

namespace {

const QVariant kLeft(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter).toInt());

}  // namespace

TConnectionModel::TConnectionModel(QStringList captions, QObject* parent)
    : QAbstractTableModel(parent), captions_(std::move(captions)) {
  // The store holds at most a caption and eight sub-texts per row.
  if (captions_.size() > static_cast<qsizetype>(TRowStore::kMaxTexts)) {
    captions_.resize(static_cast<qsizetype>(TRowStore::kMaxTexts));
  }
}

void TConnectionModel::Clear() {
  beginResetModel();
  rows_.Clear();
  endResetModel();
}

void TConnectionModel::AddRow(std::u16string caption) {
  const int row = rowCount();
  beginInsertRows({}, row, row);
  rows_.AddRow(caption);
  endInsertRows();
}

void TConnectionModel::AppendSubText(std::u16string text) {
  if (rows_.RowCount() == 0) return;
  const std::size_t last = rows_.RowCount() - 1;
  const auto column = static_cast<int>(rows_.TextCount(last));
  if (!rows_.AppendSubText(text) || column >= columnCount()) return;
  const QModelIndex cell = index(static_cast<int>(last), column);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

int TConnectionModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<std::size_t>(rows_.RowCount(), INT_MAX));
}

int TConnectionModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant TConnectionModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    const std::u16string_view text =
        rows_.Text(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column()));
    return QStringView(text.data(), static_cast<qsizetype>(text.size())).toString();
  }
  if (role == Qt::TextAlignmentRole) {
    return kLeft;
  }
  return {};
}

QVariant TConnectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return captions_.at(section);
  // Captions sit on the left like the texts below them.
  if (role == Qt::TextAlignmentRole) {
    return kLeft;
  }
  return {};
}

Qt::ItemFlags TConnectionModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Selectable for reading, never checkable or editable.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

TConnectionModel::TBatchFill::TBatchFill(TConnectionModel& model) : model_(model) {
  model_.beginResetModel();
}

TConnectionModel::TBatchFill::~TBatchFill() { model_.endResetModel(); }
