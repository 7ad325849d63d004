// TForm1 as a user handles it: input given while a refresh runs, the busy
// pointer, keyboard focus and the current row, selection and copy, the
// full text of cut cells, the button's keys and the window's sizes.
#include <qpa/qwindowsysteminterface.h>

#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <set>
#include <vector>

#include "core/Columns.h"
#include "tools/PlainList.h"
#include "ui/qt/FirstSize.h"
#include "ui/qt/Resources.h"
#include "ui/qt/StyleLoader.h"
#include "ui/qt/Unit1.h"
#include "ui/qt/WindowFixture.h"

namespace {

using Async = QWindowSystemInterface::AsynchronousDelivery;

// Drives a TForm1 with mouse, key and window system events and looks at what the user would see:
// current row, selection, scroll position, clipboard, tooltip and pixels. The rows come from the
// fixture's fake system, so SetTcpPorts and changes to M() go before the form is built, which does
// a first refresh, or before a later refresh. M().tcpFillCalls serves as the count of refreshes
// and is compared with a value read just before the input. Clipboard, tooltip, override cursor and
// style belong to the whole application and outlive a form.
constexpr int kExeColumn = static_cast<int>(ColumnOf(Field::Executable));

class HandlingTest : public WindowTest {
 protected:
  // Shows the window and gives it the keyboard.
  static void ShowActive(TForm1& form) {
    // Key events and focus need an active window, so both waits come before a test sends input.
    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  // Gives -1 when no row is current, as an invalid index has row -1.
  static int CurrentRow(const TForm1& form) { return form.ListView1->currentIndex().row(); }
  // The point is in viewport coordinates, so clicks that use it go to the list's viewport and not
  // to the list. The row has to be scrolled into view for the point to lie inside.
  static QPoint RowCentre(TForm1& form, int row) {
    return form.ListView1->visualRect(form.Model().index(row, 0)).center();
  }
  // The selection model lists cells, several for a selected row; the set reduces them to one
  // sorted entry for each row.
  static std::set<int> SelectedRows(const TForm1& form) {
    std::set<int> rows;
    for (const QModelIndex& i : form.ListView1->selectionModel()->selectedIndexes()) {
      rows.insert(i.row());
    }
    return rows;
  }
};

// What the window system queues while the refresh keeps the window busy.
enum class Burst { Clicks, AltR, Enter, F5 };

struct BurstCase {
  const char* name;
  Burst burst;
  bool thenClose;
};

// Runs the same check for each kind of input: Queue puts the burst into the window system's queue
// from inside a refresh, and the test then counts the refreshes.
class DroppedInput : public HandlingTest, public ::testing::WithParamInterface<BurstCase> {
 protected:
  // Async delivery only queues the events, so they wait until the event loop next runs, as real
  // input does while the window is busy. A direct QTest call would be handled at once and test
  // something else.
  static void Queue(TForm1& form, Burst burst) {
    QWindow* window = form.windowHandle();
    // The events are addressed to the window, so the button's centre is mapped to the form's
    // coordinates first.
    const QPointF local = form.B_Refresh->mapTo(&form, form.B_Refresh->rect().center());
    const QPointF global = form.mapToGlobal(local);
    for (int i = 0; i < 5; ++i) {
      switch (burst) {
        case Burst::Clicks:
          // The first button argument is the state after the event: left held for the press, none
          // for the release.
          QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::LeftButton,
                                                          Qt::LeftButton, QEvent::MouseButtonPress);
          QWindowSystemInterface::handleMouseEvent<Async>(
              window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
          break;
        case Burst::AltR:
        case Burst::Enter:
        case Burst::F5: {
          // Return carries no target of its own and reaches the widget that has the focus, so the
          // test focuses the button before the burst.
          const int key = burst == Burst::AltR ? Qt::Key_R
                          : burst == Burst::F5 ? Qt::Key_F5
                                               : Qt::Key_Return;
          const auto mods = burst == Burst::AltR ? Qt::AltModifier : Qt::NoModifier;
          QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, key, mods);
          QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyRelease, key, mods);
          break;
        }
      }
    }
  }
};

TEST_P(DroppedInput, ABurstDuringARefreshGivesNoFurtherRefresh) {
  SetTcpPorts(80, 3);
  TForm1 form;
  ShowActive(form);
  form.B_Refresh->setFocus();
  const int reads = M().tcpFillCalls;
  bool queued = false;
  // The model announces its reset in the middle of a refresh, which makes this signal the moment
  // to queue input. The flag limits the burst to the first refresh; without it the click at the
  // end of the test would queue another.
  QObject::connect(&form.Model(), &QAbstractItemModel::modelAboutToBeReset, [&] {
    if (queued) return;
    queued = true;
    Queue(form, GetParam().burst);
    // The close request is queued behind the burst and must still be obeyed: dropping input must
    // not drop the close with it.
    if (GetParam().thenClose) QWindowSystemInterface::handleCloseEvent<Async>(form.windowHandle());
  });
  QTest::mouseClick(form.B_Refresh, Qt::LeftButton);
  ASSERT_TRUE(queued);
  // Delivers whatever is still queued, so that a replayed event would show in the checks below.
  QCoreApplication::processEvents();
  // Replayed clicks would have refreshed again by now, and a replayed Alt+R
  // would have pressed the button down for its animated click.
  EXPECT_EQ(M().tcpFillCalls, reads + 1);
  EXPECT_FALSE(form.B_Refresh->isDown());
  EXPECT_EQ(form.isVisible(), !GetParam().thenClose);
  if (GetParam().thenClose) return;

  // Input given after the refresh is handled as ever.
  QTest::mouseClick(form.B_Refresh, Qt::LeftButton);
  // One refresh from the first click and one from this click: the dropping ends with the refresh.
  EXPECT_EQ(M().tcpFillCalls, reads + 2);
}

// The lambda turns each case's name into the test's name, so names have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Bursts, DroppedInput,
                         ::testing::Values(BurstCase{"Clicks", Burst::Clicks, false},
                                           BurstCase{"AltR", Burst::AltR, false},
                                           BurstCase{"Enter", Burst::Enter, false},
                                           BurstCase{"F5", Burst::F5, false},
                                           BurstCase{"ClicksThenClose", Burst::Clicks, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A click sent straight to the button while a refresh runs (as a test or an
// accessibility tool can) starts no refresh inside the running one.
TEST_F(HandlingTest, AClickSentInsideARefreshStartsNone) {
  TForm1 form;
  ShowActive(form);
  const int reads = M().tcpFillCalls;
  int inside = 0;
  QObject::connect(&form.Model(), &QAbstractItemModel::modelAboutToBeReset, [&] {
    // QTest hands the click straight to the button, past the event queue, so dropping queued input
    // cannot stop it. The counter also keeps this handler from clicking again: a nested refresh
    // would raise it to 2 and end there.
    if (inside++ == 0) QTest::mouseClick(form.B_Refresh, Qt::LeftButton);
  });
  QTest::mouseClick(form.B_Refresh, Qt::LeftButton);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(M().tcpFillCalls, reads + 1);
}

TEST_F(HandlingTest, ThePointerWaitsWhileARefreshRuns) {
  std::vector<int> shapes;  // the override cursor's shape at each refresh, -1 for none
  const auto record = [&] {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    shapes.push_back(cursor != nullptr ? static_cast<int>(cursor->shape()) : -1);
  };
  TForm1 form;
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);  // restored after the first refresh
  // Connected after construction, so the form's first refresh is not recorded and two calls give
  // two entries.
  QObject::connect(&form.Model(), &QAbstractItemModel::modelAboutToBeReset, record);
  form.B_RefreshClick(form.B_Refresh);
  form.B_RefreshClick(nullptr);
  EXPECT_EQ(shapes, (std::vector<int>{Qt::WaitCursor, Qt::WaitCursor}));
  // Override cursors form a stack, so none is left only if each refresh took back the one it set.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

struct TabCase {
  const char* from;
  Qt::Key key;
  const char* to;
};

TEST_F(HandlingTest, TabMovesBetweenTheButtonAndTheListOnly) {
  SetTcpPorts(80, 20);
  TForm1 form;
  ShowActive(form);
  // Row 2 is made current so that a Tab handled by the table itself, which would walk from cell to
  // cell, is noticed below.
  form.ListView1->setCurrentIndex(form.Model().index(2, 0));
  const TabCase cases[] = {
      {"B_Refresh", Qt::Key_Tab, "ListView1"},
      {"ListView1", Qt::Key_Tab, "B_Refresh"},
      {"B_Refresh", Qt::Key_Backtab, "ListView1"},
      {"ListView1", Qt::Key_Backtab, "B_Refresh"},
  };
  for (const TabCase& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    QWidget* from = form.findChild<QWidget*>(QString::fromLatin1(c.from));
    // Each case sets its own starting focus and so does not depend on where the previous one
    // ended.
    from->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return from->hasFocus(); }));
    QTest::keyClick(from, c.key);
    // Guards the next line, which dereferences the focus widget.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.to));
    EXPECT_EQ(form.ListView1->currentIndex(), form.Model().index(2, 0));  // no cell walk
  }
}

struct MoveCase {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  int expectedRow;  // -1: further down than where it started
};

TEST_F(HandlingTest, KeysMoveTheCurrentRowAndKeepTheColumnsInView) {
  SetTcpPorts(80, 200);
  TForm1 form;
  ShowActive(form);
  QTableView* list = form.ListView1;
  list->setFocus();
  list->setCurrentIndex(form.Model().index(5, 0));
  // The cases run in order and each starts where the last one ended: from row 5 to 199, 0, 199, 0,
  // 1, 2, 1 and then a page down. A case added in between changes the rows expected after it.
  const MoveCase cases[] = {
      {Qt::Key_End, Qt::NoModifier, 199},      {Qt::Key_Home, Qt::NoModifier, 0},
      {Qt::Key_End, Qt::ControlModifier, 199}, {Qt::Key_Home, Qt::ControlModifier, 0},
      {Qt::Key_Down, Qt::NoModifier, 1},       {Qt::Key_Down, Qt::ControlModifier, 2},
      {Qt::Key_Up, Qt::NoModifier, 1},         {Qt::Key_PageDown, Qt::NoModifier, -1},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
    const int before = CurrentRow(form);
    QTest::keyClick(list, c.key, c.modifiers);
    if (c.expectedRow >= 0) {
      EXPECT_EQ(CurrentRow(form), c.expectedRow);
    } else {
      // How far a page goes depends on the window's height, so it only has to be more than one
      // row: from row 1 to beyond row 2.
      EXPECT_GT(CurrentRow(form), before + 1);
    }
    // A plain table view takes Home and End as moves along the row; here they move between rows,
    // so neither the column nor the horizontal scroll position may change.
    EXPECT_EQ(list->currentIndex().column(), 0);
    EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
  }
  // The last row is in view after End.
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(form.Model().index(199, 0))));
  // Left and Right scroll the columns; the current row stays.
  const int row = CurrentRow(form);
  QTest::keyClick(list, Qt::Key_Right);
  // Can only hold while the columns together are wider than the viewport.
  EXPECT_GT(list->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(CurrentRow(form), row);
  QTest::keyClick(list, Qt::Key_Left);
  EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
}

TEST_F(HandlingTest, ARefreshKeepsTheCurrentRowNumberAndTheScrollPosition) {
  SetTcpPorts(80, 300);
  TForm1 form;
  ShowActive(form);
  QTableView* list = form.ListView1;
  list->setFocus();
  list->setCurrentIndex(form.Model().index(150, 0));
  const int scrolled = list->verticalScrollBar()->value();
  // With the list still at the top, a refresh that lost the position could not be told from one
  // that kept it.
  ASSERT_GT(scrolled, 0);

  SetTcpPorts(9000, 300);  // other rows, as many
  form.B_RefreshClick(form.B_Refresh);
  EXPECT_EQ(CurrentRow(form), 150);
  EXPECT_EQ(SelectedRows(form), std::set<int>{150});
  EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
  // The next key must start from the restored row, which shows that the view's own current index
  // was set and not just a highlight.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(CurrentRow(form), 151);
  QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(CurrentRow(form), 299);

  // Row 150 no longer exists among 10 rows, so the current row becomes the last one, 9.
  SetTcpPorts(80, 10);  // fewer rows: the last one is current
  form.B_RefreshClick(form.B_Refresh);
  EXPECT_EQ(CurrentRow(form), 9);
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(CurrentRow(form), 8);

  M().tcp.clear();  // none: nothing is current, and nothing breaks
  form.B_RefreshClick(form.B_Refresh);
  EXPECT_FALSE(list->currentIndex().isValid());
}

TEST_F(HandlingTest, ClicksSelectRowsAndCtrlCCopiesThemEscaped) {
  SetTcpPorts(80, 10);
  // The path holds a real tab and one backslash. In the copy they become backslash-t and two
  // backslashes, so neither can be mistaken for a column separator or an escape.
  M().processes[1003].path = u"/opt/a\tb\\server";  // escaped in the copy
  TForm1 form;
  ShowActive(form);
  QTableView* list = form.ListView1;
  QWidget* viewport = list->viewport();

  // Click, Shift+click and Ctrl+click.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, RowCentre(form, 5));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, RowCentre(form, 7));
  EXPECT_EQ(SelectedRows(form), (std::set<int>{5, 6, 7}));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, RowCentre(form, 2));
  EXPECT_EQ(SelectedRows(form), (std::set<int>{2, 5, 6, 7}));

  // Row 3 is clicked before row 1, yet the copy is expected in list order, 1 then 3.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, RowCentre(form, 3));
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, RowCentre(form, 1));
  ASSERT_EQ(SelectedRows(form), (std::set<int>{1, 3}));
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);

  // vantro-rows' lines of the same texts, in the list's order.
  std::string expected;
  for (const int row : {1, 3}) {
    PlainList::Row texts;
    for (int column = 0; column < form.Model().columnCount(); ++column) {
      texts.push_back(Cell(form.Model(), row, column).toStdU16String());
    }
    // Every row ends with a newline, the last one included, so two rows give the two newlines
    // counted below.
    expected += FormatRow(texts) + "\n";
  }
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_EQ(copied.toStdString(), expected);
  EXPECT_EQ(copied.count(QLatin1Char('\n')), 2);
  EXPECT_TRUE(copied.contains(QStringLiteral("/opt/a\\tb\\\\server")));
  // Separators only: a row of kColumnCount texts has kColumnCount - 1 tabs. An unescaped tab from
  // the path would make it one more.
  EXPECT_EQ(copied.count(QLatin1Char('\t')), 2 * static_cast<int>(kColumnCount - 1));

  // Nothing selected: the clipboard keeps what it had.
  list->clearSelection();
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(HandlingTest, ACutCellShowsItsFullTextAsATooltip) {
  SetTcpPorts(80, 2);
  // Rows 0 and 1 are owned by pids 1000 and 1001.
  const std::u16string path = u"/usr/lib/" + std::u16string(60, u'x') + u"/a-daemon-with-a-name";
  M().processes[1001].path = path;
  M().processes[1000].path = u"/usr/sbin/sshd";  // fits
  TForm1 form;
  ShowActive(form);
  QTableView* list = form.ListView1;
  // Asks for a tooltip as Qt does when the pointer rests: a help event at the cell's centre, sent
  // to the viewport. Hiding the last tooltip first keeps its text from being read as the answer,
  // and an empty result means none is showing.
  const auto tooltipAt = [&](int row, int column) {
    QToolTip::hideText();
    const QRect cell = list->visualRect(form.Model().index(row, column));
    QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // A tooltip shown fades out some time after it is hidden: the cells that
  // fit are asked first.
  EXPECT_EQ(tooltipAt(0, 0), QString());  // "TCP" fits
  EXPECT_EQ(tooltipAt(1, 1), QString());  // the address fits
  EXPECT_EQ(tooltipAt(0, kExeColumn), QString());
  EXPECT_EQ(tooltipAt(1, kExeColumn), QString::fromStdU16String(path));
  QToolTip::hideText();
}

TEST_F(HandlingTest, PathsAreCutInTheMiddleOtherTextsAtTheEnd) {
  SetTcpPorts(80, 1);
  TForm1 form;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    SCOPED_TRACE(column);
    // Goes through all columns, so a new column is cut at the end unless its field is Executable.
    // Cutting a path in the middle leaves both its start and its file name readable.
    EXPECT_EQ(ReportDelegate::ElideMode(form.Model().index(0, static_cast<int>(column))),
              kColumns[column].field == Field::Executable ? Qt::ElideMiddle : Qt::ElideRight);
  }
}

// WCAG 2.1's contrast ratio of two colours, from their relative luminance.
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      // Undoes the sRGB curve: linear near black, a power above it.
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter and the result
  // is at least 1. Black and white give 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The style's outline colour marks the current row, with the keyboard in
// the list or on the button, selected or not, and stands out from both
// (at least 3:1, the non-text contrast of WCAG 2.1).
TEST_F(HandlingTest, TheCurrentRowIsOutlinedInTheStylesColourWithAndWithoutFocus) {
  // Style, style sheet and palette belong to the application, so they are kept here and put back
  // at the end for the tests that follow.
  const QString styleName = QApplication::style()->name();
  const QString styleSheet = qApp->styleSheet();
  const QPalette palette = QApplication::palette();
  ASSERT_TRUE(TrySetStyle(kStyleName, kLinkedStyles, [](const QString&) {}));
  SetTcpPorts(80, 10);
  {
    // Lives in its own block so that the window is gone before the old style is put back.
    TForm1 form;
    ShowActive(form);
    ReportView* list = form.ListView1;
    ASSERT_EQ(list->CurrentRowColour(), QColor(0xFF, 0x9E, 0xBB));  // list.current
    list->setFocus();
    list->setCurrentIndex(form.Model().index(3, 0));
    // Ctrl+Down moves the current row and leaves the selection behind: row 4 is current while row
    // 3 stays selected.
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);  // current, not selected
    ASSERT_EQ(CurrentRow(form), 4);
    ASSERT_EQ(SelectedRows(form), std::set<int>{3});
    // Unselected has to come first, because the selection made in the second round is not taken
    // back.
    for (const bool selected : {false, true}) {
      if (selected)
        list->selectionModel()->select(form.Model().index(4, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
      for (QWidget* focus : {static_cast<QWidget*>(list), static_cast<QWidget*>(form.B_Refresh)}) {
        SCOPED_TRACE(focus->objectName().toStdString() + (selected ? ", selected" : ""));
        focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus->hasFocus(); }));
        const QImage image = list->viewport()->grab().toImage();
        // The grabbed image is in device pixels while visualRect gives logical ones; at a ratio of
        // 2, point (10, 5) is read at (20, 10).
        const qreal ratio = image.devicePixelRatio();
        const QRect row = list->visualRect(form.Model().index(4, 2));
        // Row 6 is even like row 4, and so has the same background in an alternating list but no
        // outline.
        const QRect other = list->visualRect(form.Model().index(6, 2));
        const auto pixel = [&](int x, int y) {
          return image.pixelColor(QPoint(qRound(x * ratio), qRound(y * ratio)));
        };
        EXPECT_EQ(pixel(row.center().x(), row.top()), list->CurrentRowColour());
        EXPECT_EQ(pixel(row.center().x(), row.bottom()), list->CurrentRowColour());
        EXPECT_NE(pixel(other.center().x(), other.top()), list->CurrentRowColour());
        // What lies just inside the outline is the row's own background.
        const QColor inside = pixel(row.left() + 1, row.center().y());
        EXPECT_EQ(inside,
                  QApplication::palette().color(selected ? QPalette::Highlight : QPalette::Base));
        EXPECT_GE(Contrast(list->CurrentRowColour(), inside), 3.0);
      }
    }
    // And against every background a row can have.
    for (const QPalette::ColorRole role :
         {QPalette::Base, QPalette::AlternateBase, QPalette::Highlight}) {
      SCOPED_TRACE(role);
      // The pixels above cover only an even row, plain and selected; this adds the alternate
      // background of odd rows.
      EXPECT_GE(Contrast(list->CurrentRowColour(), QApplication::palette().color(role)), 3.0);
    }
  }
  // The palette goes last, so that it overrides whatever the change of style does to it.
  qApp->setStyleSheet(styleSheet);
  QApplication::setStyle(styleName);
  QApplication::setPalette(palette);
}

TEST_F(HandlingTest, EnterAndSpaceOnTheButtonRefresh) {
  TForm1 form;
  ShowActive(form);
  // Qt reports the main Return key and the keypad's Enter as two keys, so both are tried.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    form.B_Refresh->setFocus();
    const int reads = M().tcpFillCalls;
    QTest::keyClick(form.B_Refresh, key);
    // Exactly one refresh for a full key click: press and release must not each start one.
    EXPECT_EQ(M().tcpFillCalls, reads + 1);
  }
}

TEST_F(HandlingTest, TheWindowCannotShrinkPastTheButton) {
  TForm1 form;
  ShowActive(form);
  form.resize(20, 20);
  QApplication::processEvents();
  const QRect button = form.B_Refresh->geometry();
  EXPECT_TRUE(form.Panel1->rect().contains(button));
  // QRect::right() is left + width - 1, hence the + 1. A button at 8 that is 100 wide has right
  // 107, so the form must be at least 107 + 1 + 8 = 116 wide.
  EXPECT_GE(form.width(), button.right() + 1 + button.left());  // the button and its margin
  EXPECT_TRUE(form.rect().contains(form.Panel1->geometry()));
}

struct SizeCase {
  const char* what;
  QSize available;
  QSize expected;
};

TEST(FirstClientSize, IsTheDesignedSizeWhenItFitsElseWhatTheScreenHolds) {
  const QSize designed(784, 562);
  const QSize minimum(209, 120);
  // Left, top, right and bottom: the frame takes 16 from the width and 48 from the height.
  const QMargins frame(8, 40, 8, 8);
  // 784 + 16 = 800 and 562 + 48 = 610 just fit. On 960x540 the width fits but the height is cut to
  // 540 - 48 = 492; on 600x1000 only the width is cut, to 584. On 100x100 just 84x52 would remain,
  // so the minimum wins even though it is larger than the screen.
  const SizeCase cases[] = {
      {"large screen", QSize(1920, 1040), designed},
      {"just fits", QSize(800, 610), designed},
      {"200 % of 1920x1080", QSize(960, 540), QSize(784, 492)},
      {"narrow", QSize(600, 1000), QSize(584, 562)},
      {"tiny", QSize(100, 100), minimum},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FirstClientSize(designed, minimum, c.available, frame), c.expected);
  }
}

// On the screen the tests run on: the designed size when it fits, else a
// window whose frame fits the available area. CTest runs this once more on
// a 1920x1080 screen at 200 %, where the designed size does not fit.
TEST_F(HandlingTest, TheFirstSizeFitsTheScreen) {
  TForm1 form;
  const QRect available = form.screen()->availableGeometry();
  const QSize designed(784, 562);
  // expandedTo takes the larger value in each direction, so the result equals the available size
  // only if the designed size exceeds it in neither.
  const bool fits = available.size().shrunkBy(kFrameAllowance).expandedTo(designed) ==
                    available.size().shrunkBy(kFrameAllowance);
  std::printf("screen %dx%d available at scale %.2f: %s\n", available.width(), available.height(),
              form.screen()->devicePixelRatio(), fits ? "designed size fits" : "too small");
  if (fits) {
    EXPECT_EQ(form.size(), designed);
  } else {
    // Compares areas, because only one of the two directions may have been cut.
    EXPECT_LT(form.height() * form.width(), designed.height() * designed.width());
    EXPECT_LE(form.width() + kFrameAllowance.left() + kFrameAllowance.right(), available.width());
    EXPECT_LE(form.height() + kFrameAllowance.top() + kFrameAllowance.bottom(), available.height());
  }
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The button's geometry is relative to Panel1, so it is shifted by the panel's position before
  // it is compared with the form.
  EXPECT_TRUE(form.rect().contains(form.B_Refresh->geometry().translated(form.Panel1->pos())));
}

}  // namespace
