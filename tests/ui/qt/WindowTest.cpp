// TForm1 as the user meets it: sizes and columns, rows before the first
// show, refreshes by click and by Alt+R, resizing.
#include <QFontInfo>
#include <QHeaderView>
#include <QRawFont>
#include <QTest>
#include <vector>

#include "core/Columns.h"
#include "core/EnumerateConnections.h"
#include "ui/qt/Unit1.h"
#include "ui/qt/WindowFixture.h"

namespace {

// An expected position for one control, looked up by its object name rather than by a member of
// the form.
struct Place {
  const char* control;
  QRect rect;  // in the parent's coordinates
};

// Searches all descendants, not just direct children, so B_Refresh is found inside Panel1. An
// unknown name gives null, which callers have to check before use.
QWidget* Control(TForm1& form, const QString& name) { return form.findChild<QWidget*>(name); }

// Returns void because the ASSERT macros need that. A failed wait marks the test as failed but
// leaves only this helper, so the caller still runs on.
void ShowAndWait(TForm1& form) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
}

TEST_F(WindowTest, ControlsSitWhereTheWindowDescriptionPutsThem) {
  TForm1 form;
  ShowAndWait(form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Kesto's Vantro -a"));
  EXPECT_EQ(form.size(), QSize(784, 562));  // the client area
  // Sizes are in device-independent pixels: on a scaled screen the window
  // is drawn with that many more device pixels.
  const qreal ratio = form.devicePixelRatioF();
  // At a ratio of 1.5, for example, the grabbed image has to be 1176 by 843 pixels.
  EXPECT_EQ(form.grab().size(), (QSizeF(784, 562) * ratio).toSize());
  // Panel and list stack without a gap: 73 + 489 = 562, the full client height. The button's
  // position counts from the panel's corner, as the panel is its parent.
  const std::vector<Place> places = {
      {"Panel1", QRect(0, 0, 784, 73)},
      {"B_Refresh", QRect(8, 13, 193, 48)},
      {"ListView1", QRect(0, 73, 784, 489)},
  };
  for (const Place& place : places) {
    const QWidget* widget = Control(form, QString::fromLatin1(place.control));
    ASSERT_NE(widget, nullptr) << place.control;
    EXPECT_EQ(widget->geometry(), place.rect) << place.control;
  }
  EXPECT_EQ(form.B_Refresh->parentWidget(), form.Panel1);
  EXPECT_EQ(form.B_Refresh->text(), QStringLiteral("情報更新(&R)"));
  // Tab order: the button, then the list.
  EXPECT_EQ(form.B_Refresh->nextInFocusChain(), form.ListView1);
}

TEST_F(WindowTest, ListHasTheTablesColumnsWithTheirCaptionsAndWidths) {
  TForm1 form;
  const QHeaderView* header = form.ListView1->horizontalHeader();
  ASSERT_EQ(header->count(), static_cast<int>(kColumnCount));
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    const int section = static_cast<int>(i);
    EXPECT_EQ(header->model()->headerData(section, Qt::Horizontal).toString().toStdU16String(),
              kColumns[i].caption)
        << i;
    EXPECT_EQ(header->sectionSize(section), kColumns[i].width) << i;
  }
}

TEST_F(WindowTest, ListIsAPlainReportWithGridLines) {
  TForm1 form;
  QTableView* list = form.ListView1;
  EXPECT_TRUE(list->showGrid());
  EXPECT_FALSE(list->isSortingEnabled());
  EXPECT_FALSE(list->verticalHeader()->isVisible());
  EXPECT_FALSE(list->horizontalHeader()->sectionsClickable());
  // The mask drops the vertical alignment bits, so only the horizontal part is compared.
  EXPECT_EQ(list->horizontalHeader()->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(list->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

TEST_F(WindowTest, FontIsInheritedAndHalfWidthKatakanaHaveGlyphs) {
  TForm1 form;
  EXPECT_EQ(form.font().family(), kFormFontFamily);
  EXPECT_EQ(form.font().pixelSize(), kFormFontPixels);
  // The casts give both pointers one type, which the braced list needs to be deduced.
  for (const QWidget* control : {static_cast<QWidget*>(form.B_Refresh),
                                 static_cast<QWidget*>(form.ListView1->horizontalHeader())}) {
    EXPECT_EQ(control->font().family(), kFormFontFamily);
    EXPECT_EQ(control->font().pixelSize(), kFormFontPixels);
  }
  // Where the asked-for face is missing, the substitute is what is drawn.
  const QRawFont raw = QRawFont::fromFont(form.ListView1->horizontalHeader()->font());
  ASSERT_TRUE(raw.isValid());
  if (!QFontDatabase::hasFamily(kFormFontFamily)) {
    EXPECT_EQ(QFontInfo(form.font()).family(), kFormFontSubstitute);
  }
  // Checks one UTF-16 unit at a time, which suits captions without surrogate pairs. The font
  // tested is the header's, since that is what draws them.
  for (int i = 0; i < form.Model().columnCount(); ++i) {
    for (QChar c : form.Model().headerData(i, Qt::Horizontal).toString()) {
      EXPECT_TRUE(raw.supportsCharacter(c))
          << "U+" << std::hex << static_cast<unsigned>(c.unicode());
    }
  }
}

TEST_F(WindowTest, RowsArePresentBeforeTheFirstShow) {
  SetTcpPorts(80, 3);
  M().udp.push_back(UdpRow(53, 7));
  TForm1 form;
  EXPECT_FALSE(form.isVisible());
  // Creating the form has already run a refresh: three TCP rows, then the one UDP row. The count
  // relies on the fixture starting without UDP rows, as SetTcpPorts replaces only the TCP ones.
  ASSERT_EQ(form.Model().rowCount(), 4);
  EXPECT_EQ(Cell(form.Model(), 0, 0), QStringLiteral("TCP"));
  EXPECT_EQ(Cell(form.Model(), 0, 1), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(Cell(form.Model(), 0, 2), QStringLiteral("80"));
  EXPECT_EQ(Cell(form.Model(), 0, 5), QString::fromStdU16String(StateText(2)));
  // SetTcpPorts numbers the owning processes from 1000, so row 2 belongs to 1002.
  EXPECT_EQ(Cell(form.Model(), 2, 6), QStringLiteral("1002"));
  EXPECT_EQ(Cell(form.Model(), 3, 0), QStringLiteral("UDP"));
  EXPECT_EQ(Cell(form.Model(), 3, 2), QStringLiteral("53"));
  // A UDP endpoint has no connection state, so its cell stays empty.
  EXPECT_EQ(Cell(form.Model(), 3, 5), QString());
}

// Both ways of pressing the button run a refresh that replaces the rows.
enum class Press { Click, AltR };

class RefreshTest : public WindowTest, public ::testing::WithParamInterface<Press> {};

TEST_P(RefreshTest, EachPressReplacesTheRows) {
  SetTcpPorts(80, 3);
  TForm1 form;
  ShowAndWait(form);
  // Alt+R is matched as a shortcut of the active window, so the key press would do nothing without
  // this.
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ASSERT_EQ(form.Model().rowCount(), 3);

  // A mnemonic clicks the button after a short animation: wait for the
  // refresh to have read the table once more.
  const auto press = [&] {
    // Taken before the press, so that a refresh that runs at once is counted too.
    const int reads = M().tcpFillCalls;
    if (GetParam() == Press::Click) {
      QTest::mouseClick(form.B_Refresh, Qt::LeftButton);
    } else {
      QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
    }
    // Waits for any further read, then the exact check catches a press that refreshed twice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return M().tcpFillCalls > reads; }));
    EXPECT_EQ(M().tcpFillCalls, reads + 1);
  };
  // Changed only after the form has read the old table, so ports 8000 and 8001 can reach the list
  // only through the press.
  SetTcpPorts(8000, 2);
  press();
  ASSERT_EQ(form.Model().rowCount(), 2);
  EXPECT_EQ(Cell(form.Model(), 0, 2), QStringLiteral("8000"));
  EXPECT_EQ(Cell(form.Model(), 1, 2), QStringLiteral("8001"));

  press();  // the same table again: replaced, not appended
  EXPECT_EQ(form.Model().rowCount(), 2);

  M().tcp.clear();
  press();
  EXPECT_EQ(form.Model().rowCount(), 0);
  EXPECT_EQ(M().tcpFillCalls, 4);  // the creation's refresh and three presses
}

// The last argument names each case Click or AltR instead of by index; GoogleTest allows only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Presses, RefreshTest, ::testing::Values(Press::Click, Press::AltR),
                         [](const auto& p) {
                           return std::string(p.param == Press::Click ? "Click" : "AltR");
                         });

TEST_F(WindowTest, EnlargingWidensPanelAndListButNotTheButton) {
  TForm1 form;
  ShowAndWait(form);
  const QRect button = form.B_Refresh->geometry();
  // Grows the window first and then shrinks it, so the layout is checked in both directions. The
  // list takes all the height below the panel: 800 - 73 = 727, then 600 - 73 = 527.
  for (const QSize size : {QSize(1200, 800), QSize(900, 600)}) {
    form.resize(size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == size; }));
    // Handles events still queued by the resize before the children's geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, size.width(), 73));
    EXPECT_EQ(form.B_Refresh->geometry(), button);
    EXPECT_EQ(form.ListView1->geometry(), QRect(0, 73, size.width(), size.height() - 73));
  }
}

}  // namespace
