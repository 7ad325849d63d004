// TForm1 as people handle it beyond the keys of a report list: F5, the
// list's context menu from the mouse and the keyboard, a selection that
// follows its connections across a refresh, the row under the pointer, the
// button's one focus frame, and what a screen reader is given.
#include <private/qhighdpiscaling_p.h>
#include <qpa/qwindowsysteminterface.h>

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <set>
#include <vector>

#include "core/Columns.h"
#include "ui/qt/Resources.h"
#include "ui/qt/StyleLoader.h"
#include "ui/qt/Unit1.h"
#include "ui/qt/WindowFixture.h"

namespace {

using Async = QWindowSystemInterface::AsynchronousDelivery;

constexpr int kExeColumn = static_cast<int>(ColumnOf(Field::Executable));

class ListMenuTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    styleName_ = QApplication::style()->name();
    styleSheet_ = qApp->styleSheet();
    palette_ = QApplication::palette();
  }
  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    qApp->setStyleSheet(styleSheet_);
    QApplication::setStyle(styleName_);
    QApplication::setPalette(palette_);
    WindowTest::TearDown();
  }

  static void ShowActive(TForm1& form) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  static int CurrentRow(const TForm1& form) { return form.ListView1->currentIndex().row(); }
  static std::set<int> SelectedRows(const TForm1& form) {
    std::set<int> rows;
    for (const QModelIndex& i : form.ListView1->selectionModel()->selectedIndexes()) {
      rows.insert(i.row());
    }
    return rows;
  }
  // A point of a cell in the window's coordinates, as the window system gives it.
  static QPointF CellInWindow(TForm1& form, int row, int column) {
    const QRect cell = form.ListView1->visualRect(form.Model().index(row, column));
    return form.ListView1->viewport()->mapTo(&form, cell.center());
  }
  static void Key(TForm1& form, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindowSystemInterface::handleKeyEvent<Async>(form.windowHandle(), QEvent::KeyPress, key,
                                                  modifiers);
    QWindowSystemInterface::handleKeyEvent<Async>(form.windowHandle(), QEvent::KeyRelease, key,
                                                  modifiers);
  }
  // The Menu key: the window system turns it into a context-menu request
  // from the keyboard, as X11's does.
  static void MenuKey(TForm1& form) {
    QWindowSystemInterface::handleContextMenuEvent(form.windowHandle(), false, QPoint(), QPoint(),
                                                   Qt::NoModifier);
  }
  // The window system speaks in the screen's own pixels, which differ from
  // the window's when it is scaled.
  static void MouseEvent(TForm1& form, QPointF local, Qt::MouseButtons buttons,
                         Qt::MouseButton button, QEvent::Type type) {
    QWindow* window = form.windowHandle();
    QWindowSystemInterface::handleMouseEvent<Async>(
        window, QHighDpi::toNativeLocalPosition(local, window),
        QHighDpi::toNativeGlobalPosition(QPointF(form.mapToGlobal(local)), window), buttons, button,
        type);
  }
  static void RightClick(TForm1& form, QPointF local) {
    MouseEvent(form, local, Qt::RightButton, Qt::RightButton, QEvent::MouseButtonPress);
    MouseEvent(form, local, Qt::NoButton, Qt::RightButton, QEvent::MouseButtonRelease);
  }
  // The menu the window opened, once the queued input has been handled.
  static QMenu* OpenMenu() {
    QMenu* menu = nullptr;
    const bool open = QTest::qWaitFor([&] {
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu != nullptr && menu->isVisible();
    });
    return open ? menu : nullptr;
  }
  static QAction* Item(QMenu* menu, ListCommand command) {
    const auto actions = menu->actions();
    const auto index = static_cast<qsizetype>(command);
    return index < actions.size() ? actions[index] : nullptr;
  }
  static void Choose(QMenu* menu, ListCommand command) {
    QAction* action = Item(menu, command);
    ASSERT_NE(action, nullptr);
    action->trigger();
    menu->close();
    QCoreApplication::processEvents();
  }

 private:
  QString styleName_;
  QString styleSheet_;
  QPalette palette_;
};

QString Text(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

TEST_F(ListMenuTest, F5RefreshesFromTheListAndFromTheButton) {
  SetTcpPorts(80, 3);
  TForm1 form;
  ShowActive(form);
  for (QWidget* focus :
       {static_cast<QWidget*>(form.ListView1), static_cast<QWidget*>(form.B_Refresh)}) {
    SCOPED_TRACE(focus->objectName().toStdString());
    focus->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus->hasFocus(); }));
    const int reads = M().tcpFillCalls;
    Key(form, Qt::Key_F5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return M().tcpFillCalls == reads + 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(M().tcpFillCalls, reads + 1);
  }
}

// Right click over a cell: the menu names the cell's copy, shows each key,
// and copying the cell puts its text alone on the clipboard.
TEST_F(ListMenuTest, ARightClickOpensTheMenuForTheCellUnderThePointer) {
  SetTcpPorts(80, 10);
  TForm1 form;
  ShowActive(form);
  form.ListView1->setCurrentIndex(form.Model().index(2, 0));
  RightClick(form, CellInWindow(form, 5, 2));
  QMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), static_cast<qsizetype>(kListMenu.size()));
  for (const ListMenuItem& item : kListMenu) {
    SCOPED_TRACE(Text(item.caption).toStdString());
    const QAction* action = Item(menu, item.command);
    EXPECT_EQ(action->text(), Text(item.caption));
    EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText),
              Text(ShownShortcut(item, false)));
    EXPECT_TRUE(action->isShortcutVisibleInContextMenu());
  }
  // A right click makes the row under it current and selected, as in a
  // report list, so every item can act.
  EXPECT_EQ(CurrentRow(form), 5);
  for (const QAction* action : menu->actions()) EXPECT_TRUE(action->isEnabled());
  QGuiApplication::clipboard()->clear();
  Choose(menu, ListCommand::CopyCell);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("85"));
}

TEST_F(ListMenuTest, ShiftF10AndTheMenuKeyOpenTheMenuForTheCurrentRow) {
  SetTcpPorts(80, 10);
  M().processes[1004].path = u"/usr/sbin/a-daemon";  // row 4's executable
  TForm1 form;
  ShowActive(form);
  form.ListView1->setFocus();
  form.ListView1->setCurrentIndex(form.Model().index(4, 0));
  for (const bool menuKey : {false, true}) {
    SCOPED_TRACE(menuKey ? "Menu" : "Shift+F10");
    if (menuKey) {
      MenuKey(form);
    } else {
      Key(form, Qt::Key_F10, Qt::ShiftModifier);
    }
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    const QAction* cell = Item(menu, ListCommand::CopyCell);
    EXPECT_EQ(cell->text(), Text(kListMenu[1].keyboardCaption));
    EXPECT_EQ(cell->shortcut().toString(QKeySequence::PortableText),
              QStringLiteral("Ctrl+Shift+C"));
    // Below the current row, not wherever the pointer is.
    const QRect row = form.ListView1->visualRect(form.Model().index(4, 0));
    EXPECT_EQ(menu->pos(), form.ListView1->viewport()->mapToGlobal(row.bottomLeft()));
    QGuiApplication::clipboard()->clear();
    Choose(menu, ListCommand::CopyCell);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/usr/sbin/a-daemon"));
  }
  // Ctrl+Shift+C copies the same without the menu.
  QGuiApplication::clipboard()->clear();
  Key(form, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return QGuiApplication::clipboard()->text() == QStringLiteral("/usr/sbin/a-daemon"); }));
}

TEST_F(ListMenuTest, ItemsThatCannotActAreDisabled) {
  SetTcpPorts(80, 10);
  TForm1 form;
  ShowActive(form);
  form.ListView1->setFocus();
  form.ListView1->clearSelection();
  form.ListView1->selectionModel()->setCurrentIndex(form.Model().index(3, 0),
                                                    QItemSelectionModel::NoUpdate);
  MenuKey(form);
  QMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(Item(menu, ListCommand::CopyRows)->isEnabled());  // nothing selected
  EXPECT_TRUE(Item(menu, ListCommand::CopyCell)->isEnabled());
  EXPECT_TRUE(Item(menu, ListCommand::SelectAll)->isEnabled());
  EXPECT_TRUE(Item(menu, ListCommand::Refresh)->isEnabled());
  menu->close();

  M().tcp.clear();  // an empty list: only the refresh can act
  M().udp.clear();
  form.B_RefreshClick(nullptr);
  form.ListView1->setFocus();
  MenuKey(form);
  menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(Item(menu, ListCommand::CopyRows)->isEnabled());
  EXPECT_FALSE(Item(menu, ListCommand::CopyCell)->isEnabled());
  EXPECT_FALSE(Item(menu, ListCommand::SelectAll)->isEnabled());
  EXPECT_TRUE(Item(menu, ListCommand::Refresh)->isEnabled());
}

TEST_F(ListMenuTest, TheMenusCopySelectAllAndRefreshAct) {
  SetTcpPorts(80, 10);
  TForm1 form;
  ShowActive(form);
  form.ListView1->setFocus();
  form.ListView1->setCurrentIndex(form.Model().index(1, 0));

  MenuKey(form);
  QMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  Choose(menu, ListCommand::SelectAll);
  EXPECT_EQ(SelectedRows(form).size(), 10u);

  MenuKey(form);
  menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  QGuiApplication::clipboard()->clear();
  Choose(menu, ListCommand::CopyRows);
  EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 10);

  MenuKey(form);
  menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  const int reads = M().tcpFillCalls;
  Choose(menu, ListCommand::Refresh);
  EXPECT_TRUE(QTest::qWaitFor([&] { return M().tcpFillCalls == reads + 1; }));
  // Ctrl+A selects all from the keyboard too.
  form.ListView1->clearSelection();
  Key(form, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return SelectedRows(form).size() == 10u; }));
}

// The report from the field: select a connection, let rows above it go,
// refresh. The selection stays on the connection, and the current row on
// screen where it was.
TEST_F(ListMenuTest, TheSelectionFollowsItsConnectionsAcrossARefresh) {
  SetTcpPorts(7000, 300);
  TForm1 form;
  ShowActive(form);
  ReportView* list = form.ListView1;
  list->setFocus();
  list->setCurrentIndex(form.Model().index(150, 0));
  list->selectionModel()->select(form.Model().index(148, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list->selectionModel()->select(form.Model().index(200, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_EQ(SelectedRows(form), (std::set<int>{148, 150, 200}));
  const int onScreen = list->visualRect(form.Model().index(150, 0)).top();

  // Twenty rows above go and the connection of row 200 ends.
  M().tcp.erase(M().tcp.begin() + 190 + 10);
  M().tcp.erase(M().tcp.begin() + 100, M().tcp.begin() + 120);
  Key(form, Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Model().rowCount() == 279; }));
  EXPECT_EQ(CurrentRow(form), 130);
  EXPECT_EQ(Cell(form.Model(), 130, 2), QStringLiteral("7150"));
  EXPECT_EQ(SelectedRows(form), (std::set<int>{128, 130}));
  EXPECT_EQ(list->visualRect(form.Model().index(130, 0)).top(), onScreen);
  // Shift+Down goes on from the followed row.
  QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(CurrentRow(form), 131);

  // The process behind the current row's connection changes: the current
  // row keeps its number, and nothing scrolls.
  const int scrolled = list->verticalScrollBar()->value();
  M().tcp[131].dwOwningPid += 5000;
  form.B_RefreshClick(form.B_Refresh);
  EXPECT_EQ(CurrentRow(form), 131);
  EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}

// The row under the pointer is marked across all its cells, and the
// button with the keyboard shows its border, not a second box inside it.
TEST_F(ListMenuTest, TheRowUnderThePointerAndTheFocusedButtonShowOneMarkEach) {
  ASSERT_TRUE(TrySetStyle(kStyleName, kLinkedStyles, [](const QString&) {}));
  SetTcpPorts(80, 10);
  TForm1 form;
  ShowActive(form);
  ReportView* list = form.ListView1;
  ASSERT_TRUE(list->HoverRowColour().isValid());
  list->selectionModel()->setCurrentIndex(form.Model().index(0, 0), QItemSelectionModel::Clear);
  const QPointF over = CellInWindow(form, 3, 0);
  MouseEvent(form, over, Qt::NoButton, Qt::NoButton, QEvent::MouseMove);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->HoverRow() == 3; }));
  const QImage image = list->viewport()->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const auto pixel = [&](const QPoint& p) {
    return image.pixelColor((QPointF(p) * ratio).toPoint());
  };
  for (int column = 0; column < static_cast<int>(kColumnCount); ++column) {
    SCOPED_TRACE(column);
    const QRect hovered = list->visualRect(form.Model().index(3, column));
    if (!list->viewport()->rect().contains(hovered.topLeft() + QPoint(1, 1))) continue;
    const QRect other = list->visualRect(form.Model().index(5, column));
    EXPECT_EQ(pixel(hovered.topLeft() + QPoint(1, 1)), list->HoverRowColour());
    EXPECT_NE(pixel(other.topLeft() + QPoint(1, 1)), list->HoverRowColour());
  }

  // Shift+Tab from the list to the button.
  list->setFocus();
  Key(form, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.B_Refresh->hasFocus(); }));
  const QImage button = form.B_Refresh->grab().toImage();
  const qreal scale = button.devicePixelRatio();
  const QColor background = QApplication::palette().color(QPalette::Button);
  const QColor frame(0xE0, 0x11, 0x5F);  // button.border.focus
  const int y = qRound(form.B_Refresh->height() / 2.0 * scale);
  EXPECT_EQ(button.pixelColor(0, y), frame);
  // Inside the two-pixel frame, the button's face up to the caption.
  for (int x = qRound(2 * scale); x < qRound(12 * scale); ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(button.pixelColor(x, y), background);
  }
}

// What AT-SPI reads is the toolkit's accessibility tree: a table with its
// column headers and rows, and a button named by its caption.
TEST_F(ListMenuTest, AScreenReaderIsGivenTheTableItsHeadersAndTheButton) {
  SetTcpPorts(80, 4);
  TForm1 form;
  ShowActive(form);
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(form.ListView1);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  QAccessibleTableInterface* cells = table->tableInterface();
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells->columnCount(), static_cast<int>(kColumnCount));
  EXPECT_EQ(cells->rowCount(), 4);
  for (int column = 0; column < static_cast<int>(kColumnCount); ++column) {
    EXPECT_EQ(cells->columnDescription(column), Text(kColumns[column].caption));
  }
  QAccessibleInterface* cell = cells->cellAt(1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("81"));
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form.B_Refresh);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("情報更新(R)"));
}

}  // namespace
