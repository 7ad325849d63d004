#include "ui/qt/ConnectionModel.h"

#include <QStringView>
#include <algorithm>
#include <climits>

#include "core/Columns.h"

namespace {

const QVariant kLeft(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter).toInt());

QString ToQString(std::u16string_view text) {
  return QStringView(text.data(), static_cast<qsizetype>(text.size())).toString();
}

}  // namespace

TConnectionModel::TConnectionModel(QObject* parent) : QAbstractTableModel(parent) {}

int TConnectionModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<std::size_t>(rows_.RowCount(), INT_MAX));
}

int TConnectionModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kColumnCount);
}

QVariant TConnectionModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return ToQString(rows_.Text(static_cast<std::size_t>(index.row()),
                                static_cast<std::size_t>(index.column())));
  }
  if (role == Qt::TextAlignmentRole) {
    return kLeft;
  }
  return {};
}

QVariant TConnectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole)
    return ToQString(kColumns[static_cast<std::size_t>(section)].caption);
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
