// ListView1's view: a QTableView that handles like a report list view. The
// keyboard moves a current row, never a cell (Tab leaves the list, Home and
// End go to the first and last row); the current row is outlined across
// the whole width; Ctrl+C copies the selected rows; a cut text shows in full
// as a tooltip.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>

class TReportView final : public QTableView {
  Q_OBJECT
  // The outline of the current row; the style sheet sets it from the style.
  Q_PROPERTY(QColor currentRowColour READ CurrentRowColour WRITE SetCurrentRowColour)

 public:
  explicit TReportView(QWidget* parent = nullptr);

  [[nodiscard]] QColor CurrentRowColour() const;
  void SetCurrentRowColour(const QColor& colour) { currentRowColour_ = colour; }

  // Where the keyboard is: the current row and whether it is selected. A
  // refresh replaces every row; the row number is all that carries over.
  struct TPlace {
    int row = -1;  // none
    int column = 0;
    bool selected = false;
  };
  [[nodiscard]] TPlace Place() const;
  // Makes the row of `place` current again, clamped to the rows there are
  // now, without scrolling: the view stays where the user left it.
  void Restore(const TPlace& place);

  // Puts the selected rows on the clipboard; with none selected the
  // clipboard is left alone. False when nothing was copied.
  bool CopySelectedRows();

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  QColor currentRowColour_;
};

// Draws and explains the cells of TReportView.
class TReportDelegate final : public QStyledItemDelegate {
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
