// ListView1's view: a QTableView that handles like a report list view. The
// keyboard moves a current row, never a cell (Tab leaves the list, Home and
// End go to the first and last row); the current row is outlined across
// the whole width and the row under the pointer is marked; Ctrl+C copies
// the selected rows; a cut text shows in full as a tooltip; the context menu
// (right click, Shift+F10, the Menu key) copies, selects all and refreshes.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>

#include "ui/common/ListMenu.h"
#include "ui/common/ListPlace.h"

class QMenu;

class ReportView final : public QTableView {
  Q_OBJECT
  // The outline of the current row; the style sheet sets it from the style.
  Q_PROPERTY(QColor currentRowColour READ CurrentRowColour WRITE SetCurrentRowColour)
  // The mark of the row under the pointer; none when invalid.
  Q_PROPERTY(QColor hoverRowColour READ HoverRowColour WRITE SetHoverRowColour)

 public:
  explicit ReportView(QWidget* parent = nullptr);

  [[nodiscard]] QColor CurrentRowColour() const;
  void SetCurrentRowColour(const QColor& colour) { currentRowColour_ = colour; }
  [[nodiscard]] QColor HoverRowColour() const { return hoverRowColour_; }
  void SetHoverRowColour(const QColor& colour) { hoverRowColour_ = colour; }
  // The row under the pointer; -1 when none.
  [[nodiscard]] int HoverRow() const { return hoverRow_; }

  // The user's place before a refresh: the current row, the selection and
  // the scroll position, with the connections of those rows noted so they
  // can be found among the new rows (ui/common/ListPlace.h).
  struct SavedPlace {
    FollowedRows rows;
    int column = 0;
  };
  [[nodiscard]] SavedPlace Place() const;
  // Puts the current row, the selection and the scroll position back where
  // their connections are in the rows the list holds now.
  void Restore(const SavedPlace& place);
  // The current row, the selected rows and the first row in view.
  [[nodiscard]] ListPlace ReadPlace() const;

  // Puts the selected rows on the clipboard; with none selected the
  // clipboard is left alone. False when nothing was copied.
  bool CopySelectedRows();
  // Puts one cell's text on the clipboard; false for no cell.
  bool CopyCell(const QModelIndex& index);

  // The context menu for a point of the viewport, or from the keyboard
  // (null): its items are enabled where they can act. The caller owns it.
  [[nodiscard]] QMenu* MakeContextMenu(const QPoint* pointer);

 signals:
  // F5 or the menu's refresh: the window runs its refresh.
  void RefreshRequested();

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void SetHoverRow(int row);
  void UpdateRow(int row);
  [[nodiscard]] QModelIndex ExecutableOfCurrentRow() const;

  QColor currentRowColour_;
  QColor hoverRowColour_;
  int hoverRow_ = -1;
};

// Draws and explains the cells of ReportView.
class ReportDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // How a cell's text is cut: paths in the middle, so the file name stays.
  [[nodiscard]] static Qt::TextElideMode ElideMode(const QModelIndex& index);
  // Whether the cell shows less than its whole text.
  [[nodiscard]] bool IsCut(const QStyleOptionViewItem& option, const QModelIndex& index,
                           const QWidget* view) const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
