/*
 * Makes a table view behave as a list of rows: the handlers move, copy, scroll and repaint by row,
 * and the delegate paints the row marks cell by cell. Keys and menu actions end in the same copy
 * functions, which read the model's row store directly. Place is meant to be called before the
 * rows are replaced and Restore after, with FollowedRows carrying the connections across. The view
 * keeps the hovered row and both mark colours, and the delegate reads them back through the widget
 * of its style option.
 */
#include "ui/qt/ReportView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <set>
#include <vector>

#include "core/Columns.h"
#include "ui/common/CopyText.h"
#include "ui/qt/ConnectionModel.h"

namespace {

// Null for another kind of model and for no model at all, since qobject_cast passes null through;
// callers test for it before reading rows.
const RowStore* StoreOf(const QAbstractItemModel* model) {
  const auto* rows = qobject_cast<const ConnectionModel*>(model);
  return rows != nullptr ? &rows->Rows() : nullptr;
}

// The model's rows as the rule of ui/common/ListPlace.h reads them; none
// when the model is not the connection list's.
StoreRows ModelRows(const QAbstractItemModel* model) {
  // Static, so that a StoreRows referring to its store stays valid after the return.
  static const RowStore kNoRows;
  const RowStore* rows = StoreOf(model);
  return StoreRows(rows != nullptr ? *rows : kNoRows);
}

// The length is passed because a string view need not end in a zero. The characters are copied, so
// the result does not depend on the store's buffer.
QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

void SetClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace

ReportView::ReportView(QWidget* parent) : QTableView(parent) {
  // Tab leaves the list instead of walking its cells.
  setTabKeyNavigation(false);
  setSelectionBehavior(SelectRows);
  setSelectionMode(ExtendedSelection);
  // The view takes no ownership through setItemDelegate; as the parent it deletes the delegate.
  setItemDelegate(new ReportDelegate(this));
  // The row under the pointer is marked as the pointer moves.
  viewport()->setAttribute(Qt::WA_Hover);
}

QColor ReportView::CurrentRowColour() const {
  // Until a style sheet sets the colour, the palette's highlight stands in, so the outline is
  // drawn without one too.
  return currentRowColour_.isValid() ? currentRowColour_ : palette().color(QPalette::Highlight);
}

ListPlace ReportView::ReadPlace() const {
  ListPlace place;
  const QModelIndex current = currentIndex();
  place.current = current.isValid() ? current.row() : -1;
  if (selectionModel() != nullptr) {
    // Ranges spare a visit to each selected cell, but come in no fixed order and can share rows
    // when they cover different columns. Rows 4 to 6 and 2 to 4 give 4, 5, 6, 2, 3, 4, which the
    // sort and unique turn into 2, 3, 4, 5, 6.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
      for (int row = range.top(); row <= range.bottom(); ++row) place.selected.push_back(row);
    }
    std::sort(place.selected.begin(), place.selected.end());
    place.selected.erase(std::unique(place.selected.begin(), place.selected.end()),
                         place.selected.end());
  }
  // rowAt gives -1 when no row lies at the top edge, as in an empty list; that counts as row 0.
  place.top = std::max(rowAt(0), 0);
  return place;
}

ReportView::SavedPlace ReportView::Place() const {
  const QModelIndex current = currentIndex();
  // The column is kept beside the rows because ReadPlace records row numbers only.
  return {FollowedRows(ReadPlace(), ModelRows(model())), current.isValid() ? current.column() : 0};
}

void ReportView::Restore(const SavedPlace& place) {
  if (model() == nullptr || selectionModel() == nullptr) return;
  const ListPlace found = place.rows.Find(ModelRows(model()));
  // None of the noted rows is left, so the selection and scroll position stay as they are now.
  if (found.current < 0 && found.selected.empty()) return;
  const bool scrolls = hasAutoScroll();
  // Making a row current scrolls it into view while auto scroll is on. It stays off until the
  // selection is in place, then gets its former setting back.
  setAutoScroll(false);
  if (found.current >= 0) {
    // NoUpdate moves the current row without touching the selection, which is replaced as a whole
    // below.
    selectionModel()->setCurrentIndex(model()->index(found.current, place.column, rootIndex()),
                                      QItemSelectionModel::NoUpdate);
  }
  // Runs of consecutive rows as one range each: a whole selected list is
  // one range, not 100,000.
  QItemSelection selection;
  const int lastColumn = model()->columnCount(rootIndex()) - 1;
  // Each pass takes one run and jumps past it: rows 3, 4, 5, 9 give the range 3 to 5 with i moving
  // to 3, then the range 9 to 9.
  for (std::size_t i = 0; i < found.selected.size();) {
    std::size_t end = i + 1;
    while (end < found.selected.size() && found.selected[end] == found.selected[end - 1] + 1) ++end;
    selection.append(
        QItemSelectionRange(model()->index(found.selected[i], 0, rootIndex()),
                            model()->index(found.selected[end - 1], lastColumn, rootIndex())));
    i = end;
  }
  // One call replaces the old selection; with no rows found it just clears it.
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  setAutoScroll(scrolls);
  // The first row in view: the current row stays where it was on screen.
  QScrollBar* bar = verticalScrollBar();
  // The bar counts rows when scrolling per item and pixels otherwise. With rows 20 pixels high,
  // row 30 is the value 30 in the first case and 600 in the second.
  bar->setValue(verticalScrollMode() == ScrollPerItem
                    ? found.top
                    : verticalHeader()->sectionPosition(found.top));
}

bool ReportView::CopySelectedRows() {
  const RowStore* rows = StoreOf(model());
  if (rows == nullptr || selectionModel() == nullptr) return false;
  std::set<int> selected;
  // There is one index per selected cell, so the set drops the repeats and puts the rows in list
  // order, whatever order they were picked in.
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) selected.insert(index.row());
  if (selected.empty()) return false;
  SetClipboardText(
      ToQString(CopyText(*rows, std::vector<int>(selected.begin(), selected.end()), "\n")));
  return true;
}

bool ReportView::CopyCell(const QModelIndex& index) {
  const RowStore* rows = StoreOf(model());
  // The test comes before the casts: an invalid index has row and column -1, which would turn into
  // huge unsigned numbers.
  if (rows == nullptr || !index.isValid()) return false;
  SetClipboardText(ToQString(
      rows->Text(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column()))));
  return true;
}

// Only the row of the current index counts, whichever column was clicked. With no current row the
// result is invalid, and CopyCell then leaves the clipboard alone.
QModelIndex ReportView::ExecutableOfCurrentRow() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return {};
  return model()->index(current.row(), static_cast<int>(ColumnOf(Field::Executable)), rootIndex());
}

QMenu* ReportView::MakeContextMenu(const QPoint* pointer) {
  auto* menu = new QMenu(this);
  // With a pointer this is the cell under it, invalid beside the rows. The keyboard has no cell to
  // point at, so the Executable cell of the current row is used, the same one Ctrl+Shift+C copies.
  const QModelIndex cell = pointer != nullptr ? indexAt(*pointer) : ExecutableOfCurrentRow();
  const bool anySelected = selectionModel() != nullptr && selectionModel()->hasSelection();
  const bool anyRow = model() != nullptr && model()->rowCount(rootIndex()) > 0;
  for (const ListMenuItem& item : kListMenu) {
    const std::u16string_view caption = pointer != nullptr ? item.caption : item.keyboardCaption;
    QAction* action = menu->addAction(ToQString(caption));
    const std::u16string_view shortcut = ShownShortcut(item, pointer == nullptr);
    if (!shortcut.empty()) {
      // Shown beside the caption; the keys themselves are the list's and
      // the window's, which act without the menu.
      action->setShortcut(QKeySequence(ToQString(shortcut), QKeySequence::PortableText));
      action->setShortcutVisibleInContextMenu(true);
      // The shortcut is active only while a widget holding the action has the focus, so it does
      // not make the same keys ambiguous for the list or the window.
      action->setShortcutContext(Qt::WidgetShortcut);
    }
    switch (item.command) {
      case ListCommand::CopyRows:
        action->setEnabled(anySelected);
        connect(action, &QAction::triggered, this, [this] { CopySelectedRows(); });
        break;
      case ListCommand::CopyCell:
        action->setEnabled(cell.isValid());
        // A persistent index follows its cell when rows move and turns invalid when the row is
        // removed or the model reset while the menu is open; CopyCell then does nothing.
        connect(action, &QAction::triggered, this,
                [this, cell = QPersistentModelIndex(cell)] { CopyCell(cell); });
        break;
      case ListCommand::SelectAll:
        action->setEnabled(anyRow);
        connect(action, &QAction::triggered, this, [this] { selectAll(); });
        break;
      case ListCommand::Refresh:
        // Queued, so the signal goes out from the event loop after the menu has dealt with the
        // click, not from inside the menu's own handling. The item stays enabled for an empty
        // list.
        connect(action, &QAction::triggered, this, &ReportView::RefreshRequested,
                Qt::QueuedConnection);
        break;
    }
  }
  return menu;
}

void ReportView::contextMenuEvent(QContextMenuEvent* event) {
  QPoint at = event->pos();
  const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
  if (fromKeyboard) {
    // Below the current row's start, or the list's top left corner.
    const QModelIndex current = currentIndex();
    const QRect row = current.isValid() ? visualRect(current.siblingAtColumn(0)) : QRect();
    // A row scrolled out of view would place the menu away from the list, so it must overlap the
    // viewport to be used.
    at = row.isValid() && viewport()->rect().intersects(row) ? row.bottomLeft() : QPoint(0, 0);
  }
  // The global position means the same whichever widget the event was addressed to; mapping it
  // gives the viewport coordinates that indexAt expects.
  const QPoint local = viewport()->mapFromGlobal(event->globalPos());
  QMenu* menu = MakeContextMenu(fromKeyboard ? nullptr : &local);
  // popup returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(viewport()->mapToGlobal(fromKeyboard ? at : local));
  event->accept();
}

bool ReportView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
      // Below the last row rowAt gives -1, which removes the mark.
      SetHoverRow(rowAt(static_cast<QHoverEvent*>(event)->position().toPoint().y()));
      break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
      SetHoverRow(-1);
      break;
    default:
      break;
  }
  // The base class still gets each event, as its own painting, mouse handling and tooltips depend
  // on it.
  return QTableView::viewportEvent(event);
}

// Moving from row 4 to row 7 repaints both, one to lose the mark and one to gain it. The updates
// are only scheduled, so both paints already see the new hoverRow_.
void ReportView::SetHoverRow(int row) {
  if (row == hoverRow_) return;
  UpdateRow(hoverRow_);
  hoverRow_ = row;
  UpdateRow(hoverRow_);
}

void ReportView::UpdateRow(int row) {
  if (row < 0) return;
  // The full viewport width, because the hover mark and the outline cross all the columns.
  viewport()->update(QRect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row)));
}

QModelIndex ReportView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = currentIndex();
  const int rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
  switch (action) {
    case MoveHome:
    case MoveEnd:
      // With or without Ctrl: the first or last row, as a report list does.
      if (rows == 0) return {};
      // The column is kept, so a later Restore or Place sees only the row change. In a list of 50
      // rows End gives row 49.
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
  // Up, Down and the page keys keep the base behaviour. With no current row the base class also
  // picks the one to start from.
  return QTableView::moveCursor(action, modifiers);
}

void ReportView::keyPressEvent(QKeyEvent* event) {
  // Before Copy: a platform may count Ctrl+Shift+C among its copy keys.
  const QKeyCombination keys = event->keyCombination();
  if (keys == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C)) {
    CopyCell(ExecutableOfCurrentRow());
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    // The key is used up even when nothing is selected; otherwise the base class would put the
    // current cell's text on the clipboard.
    CopySelectedRows();
    event->accept();
    return;
  }
  if (keys == QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)) {
    // The other key for the context menu, beside the Menu key.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(0, 0), mapToGlobal(QPoint(0, 0)));
    contextMenuEvent(&menu);
    return;
  }
  // moveCursor answers these keys with the current row, so without this branch they would move
  // nothing.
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

void ReportView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // Rows are brought into view vertically only; the columns stay where the
  // user scrolled them.
  const int x = horizontalScrollBar()->value();
  // The base call may move both scroll bars, so the horizontal value is read before it and put
  // back after it.
  QTableView::scrollTo(index, hint);
  horizontalScrollBar()->setValue(x);
}

void ReportView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // The outline spans the row, so both whole rows are repainted.
  for (const QModelIndex& index : {previous, current}) {
    // Either index can be invalid: there is no previous row at the first choice and no current one
    // once it is cleared.
    if (index.isValid()) UpdateRow(index.row());
  }
}

Qt::TextElideMode ReportDelegate::ElideMode(const QModelIndex& index) {
  return index.column() == static_cast<int>(ColumnOf(Field::Executable)) ? Qt::ElideMiddle
                                                                         : Qt::ElideRight;
}

// The base paint and IsCut both come through here, so a cell is measured with the same text, font
// and options it is drawn with.
void ReportDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->textElideMode = ElideMode(index);
  // The row outline drawn in paint() stands for the focus frame of a cell.
  option->state &= ~QStyle::State_HasFocus;
}

// The layers go from back to front: the hover fill, the cell itself, then the outline. A fill
// after the base call would cover the text.
void ReportDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  const auto* view = qobject_cast<const ReportView*>(option.widget);
  // A selected row keeps its selection colour, and an invalid hover colour turns the mark off.
  if (view != nullptr && view->HoverRow() == index.row() && view->HoverRowColour().isValid() &&
      (option.state & QStyle::State_Selected) == 0) {
    // The whole row under the pointer, not just the cell.
    painter->fillRect(option.rect, view->HoverRowColour());
  }
  QStyledItemDelegate::paint(painter, option, index);
  if (view == nullptr || view->currentIndex().row() != index.row()) return;

  // Two pixels wide while the list has the keyboard, one otherwise: visible
  // either way, and the focus still shows where it is.
  const int width = view->hasFocus() ? 2 : 1;
  const QRect r = option.rect;
  // Each cell draws its own piece of the outline: strips at top and bottom, and a side edge in the
  // first and last column. The painter is shared with other cells, so its pen and brush are
  // restored.
  painter->save();
  // Without a pen the brush fills exactly the given rectangle; a pen would make it larger.
  painter->setPen(Qt::NoPen);
  painter->setBrush(view->CurrentRowColour());
  painter->drawRect(r.left(), r.top(), r.width(), width);
  // QRect's bottom is the last row of pixels inside it. A cell at top 100 and 20 high has bottom
  // 119, so a width of 2 starts at 118 and fills 118 and 119.
  painter->drawRect(r.left(), r.bottom() - width + 1, r.width(), width);
  const QHeaderView* header = view->horizontalHeader();
  // The visual position decides, so the edges stay at the ends when columns have been moved.
  if (header->visualIndex(index.column()) == 0) {
    painter->drawRect(r.left(), r.top(), width, r.height());
  }
  if (header->visualIndex(index.column()) == header->count() - 1) {
    painter->drawRect(r.right() - width + 1, r.top(), width, r.height());
  }
  painter->restore();
}

bool ReportDelegate::IsCut(const QStyleOptionViewItem& option, const QModelIndex& index,
                           const QWidget* view) const {
  // The option passed in has no text yet, so a copy is filled from the index.
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  if (opt.text.isEmpty()) return false;
  const QStyle* style = view != nullptr ? view->style() : QApplication::style();
  // The style draws the text inside these margins (see QCommonStyle).
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
  // The margin applies on both sides: a text area of 100 with a margin of 3 leaves 94, so a text
  // 94 wide fits and one of 95 is cut.
  return opt.fontMetrics.horizontalAdvance(opt.text) > text.width() - 2 * margin;
}

bool ReportDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  if (!IsCut(option, index, view)) {
    // A tip still showing for another cell must not stay over this one.
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  // The rectangle is in viewport coordinates, and the tip closes once the pointer leaves it.
  QToolTip::showText(event->globalPos(), index.data().toString(), view->viewport(), option.rect);
  return true;
}
