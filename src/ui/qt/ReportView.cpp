#include "ui/qt/ReportView.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <set>
#include <vector>

#include "core/Columns.h"
#include "ui/qt/ConnectionModel.h"

namespace {

constexpr int ColumnOf(TField field) {
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    if (kColumns[i].field == field) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

TReportView::TReportView(QWidget* parent) : QTableView(parent) {
  // Tab leaves the list instead of walking its cells.
  setTabKeyNavigation(false);
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  setItemDelegate(new TReportDelegate(this));
}

QColor TReportView::CurrentRowColour() const {
  return currentRowColour_.isValid() ? currentRowColour_ : palette().color(QPalette::Highlight);
}

TReportView::TPlace TReportView::Place() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return {};
  return {current.row(), current.column(),
          selectionModel() != nullptr && selectionModel()->isRowSelected(current.row())};
}

void TReportView::Restore(const TPlace& place) {
  if (place.row < 0 || model() == nullptr || selectionModel() == nullptr) return;
  const int rows = model()->rowCount(rootIndex());
  if (rows == 0) return;
  const QModelIndex index =
      model()->index(std::min(place.row, rows - 1), place.column, rootIndex());
  const bool scrolls = hasAutoScroll();
  setAutoScroll(false);
  selectionModel()->setCurrentIndex(
      index, place.selected ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                            : QItemSelectionModel::NoUpdate);
  setAutoScroll(scrolls);
}

bool TReportView::CopySelectedRows() {
  const auto* rows = qobject_cast<const TConnectionModel*>(model());
  if (rows == nullptr || selectionModel() == nullptr) return false;
  std::set<int> selected;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) selected.insert(index.row());
  if (selected.empty()) return false;
  const std::string text = rows->RowsText(std::vector<int>(selected.begin(), selected.end()));
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  return true;
}

QModelIndex TReportView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = currentIndex();
  const int rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
  switch (action) {
    case MoveHome:
    case MoveEnd:
      // With or without Ctrl: the first or last row, as a report list does.
      if (rows == 0) return {};
      return model()->index(action == MoveHome ? 0 : rows - 1,
                            current.isValid() ? current.column() : 0, rootIndex());
    case MoveLeft:
    case MoveRight:
    case MoveNext:
    case MovePrevious:
      // The current row has no current cell to move between.
      if (current.isValid()) return current;
      break;
    default:
      break;
  }
  return QTableView::moveCursor(action, modifiers);
}

void TReportView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelectedRows();
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
      event->modifiers() == Qt::NoModifier) {
    // Left and Right scroll the columns, as in a report list.
    horizontalScrollBar()->triggerAction(event->key() == Qt::Key_Left
                                             ? QAbstractSlider::SliderSingleStepSub
                                             : QAbstractSlider::SliderSingleStepAdd);
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TReportView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // Rows are brought into view vertically only; the columns stay where the
  // user scrolled them.
  const int x = horizontalScrollBar()->value();
  QTableView::scrollTo(index, hint);
  horizontalScrollBar()->setValue(x);
}

void TReportView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // The outline spans the row, so both whole rows are repainted.
  for (const QModelIndex& index : {previous, current}) {
    if (!index.isValid()) continue;
    const int y = rowViewportPosition(index.row());
    viewport()->update(QRect(0, y, viewport()->width(), rowHeight(index.row())));
  }
}

Qt::TextElideMode TReportDelegate::ElideMode(const QModelIndex& index) {
  return index.column() == ColumnOf(TField::Executable) ? Qt::ElideMiddle : Qt::ElideRight;
}

void TReportDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->textElideMode = ElideMode(index);
  // The row outline drawn in paint() stands for the focus frame of a cell.
  option->state &= ~QStyle::State_HasFocus;
}

void TReportDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const auto* view = qobject_cast<const TReportView*>(option.widget);
  if (view == nullptr || view->currentIndex().row() != index.row()) return;

  // Two pixels wide while the list has the keyboard, one otherwise: visible
  // either way, and the focus still shows where it is.
  const int width = view->hasFocus() ? 2 : 1;
  const QRect r = option.rect;
  painter->save();
  painter->setPen(Qt::NoPen);
  painter->setBrush(view->CurrentRowColour());
  painter->drawRect(r.left(), r.top(), r.width(), width);
  painter->drawRect(r.left(), r.bottom() - width + 1, r.width(), width);
  const QHeaderView* header = view->horizontalHeader();
  if (header->visualIndex(index.column()) == 0) {
    painter->drawRect(r.left(), r.top(), width, r.height());
  }
  if (header->visualIndex(index.column()) == header->count() - 1) {
    painter->drawRect(r.right() - width + 1, r.top(), width, r.height());
  }
  painter->restore();
}

bool TReportDelegate::IsCut(const QStyleOptionViewItem& option, const QModelIndex& index,
                            const QWidget* view) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  if (opt.text.isEmpty()) return false;
  const QStyle* style = view != nullptr ? view->style() : QApplication::style();
  // The style draws the text inside these margins (see QCommonStyle).
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
  return opt.fontMetrics.horizontalAdvance(opt.text) > text.width() - 2 * margin;
}

bool TReportDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  if (!IsCut(option, index, view)) {
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  QToolTip::showText(event->globalPos(), index.data().toString(), view->viewport(), option.rect);
  return true;
}
