/*
 * Answers the view's questions about size, texts and alignment straight from the row store, making
 * a QString for each text asked for. A refresh goes through BatchFill, whose lifetime is the model
 * reset: the rows may change only while one exists, and the view reads the new ones after it is
 * destroyed.
 */
#include "ui/qt/ConnectionModel.h"

#include <QStringView>
#include <algorithm>
#include <climits>

#include "core/Columns.h"

namespace {

const QVariant kLeft(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter).toInt());

QString ToQString(std::u16string_view text) {
  // toString() copies the characters, so the QString stays good when the store is refilled.
  return QStringView(text.data(), static_cast<qsizetype>(text.size())).toString();
}

}  // namespace

ConnectionModel::ConnectionModel(QObject* parent) : QAbstractTableModel(parent) {}

int ConnectionModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a table have no children.
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<std::size_t>(rows_.RowCount(), INT_MAX));
}

int ConnectionModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kColumnCount);
}

QVariant ConnectionModel::data(const QModelIndex& index, int role) const {
  // Refuses an index that is invalid, out of range or from another model, so the casts below never
  // see a negative number.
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

QVariant ConnectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole)
    return ToQString(kColumns[static_cast<std::size_t>(section)].caption);
  // Captions sit on the left like the texts below them.
  if (role == Qt::TextAlignmentRole) {
    return kLeft;
  }
  return {};
}

Qt::ItemFlags ConnectionModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Selectable for reading, never checkable or editable.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// The model must outlive this object, whose destructor ends the reset. A reset also invalidates
// the view's persistent indexes, so selection and current row have to be set again afterwards.
ConnectionModel::BatchFill::BatchFill(ConnectionModel& model) : model_(model) {
  model_.beginResetModel();
}

ConnectionModel::BatchFill::~BatchFill() { model_.endResetModel(); }
