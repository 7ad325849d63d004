// Start-up with and without the linked style: the style is selected by name,
// and when it cannot be found one error box is shown and the window still
// opens in the standard look.
#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "ui/qt/Resources.h"
#include "ui/qt/Startup.h"
#include "ui/qt/WindowFixture.h"

namespace {

// Puts the application's look back after each test.
class StartupTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    styleName_ = QApplication::style()->name();
    palette_ = QApplication::palette();
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    QApplication::setStyle(styleName_);
    QApplication::setPalette(palette_);
    WindowTest::TearDown();
  }

 private:
  QString styleName_;
  QPalette palette_;
};

// The places a style can be missing from: no such folder, and a folder of
// styles that holds no "Ruby Graphite".
class MissingStyle : public StartupTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingStyle, ShowsOneBoxNamingTheStyleAndStillOpensTheWindow) {
  SetTcpPorts(80, 2);
  std::vector<QString> boxes;
  const auto form = StartMainWindow(QString::fromUtf8(GetParam()),
                                    [&](const QString& text) { boxes.push_back(text); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("\"Ruby Graphite\""))) << boxes[0].toStdString();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Model().rowCount(), 2);
  EXPECT_TRUE(qApp->styleSheet().isEmpty());  // the standard look
}

INSTANTIATE_TEST_SUITE_P(Places, MissingStyle, ::testing::Values(":/no/such/styles", ":/vantro"),
                         [](const auto& p) {
                           return std::string(p.index == 0 ? "NoFolder" : "OtherFiles");
                         });

// The real box is modal; the test finds it on screen and closes it.
TEST_F(StartupTest, TheRealErrorBoxIsClosedByTheTest) {
  int seen = 0;
  QString text;
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++seen;
      text = box->text();
      box->done(QMessageBox::Ok);
    }
  });
  closer.start();
  // Guard: should the box never be found, the test still ends.
  QTimer::singleShot(20000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  const auto form = StartMainWindow(QStringLiteral(":/no/such/styles"), ShowStyleErrorBox);
  closer.stop();
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(text.contains(QStringLiteral("Ruby Graphite")));
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(StartupTest, TheLinkedStyleIsSelectedByNameWithoutABox) {
  int boxes = 0;
  const auto form = StartMainWindow(kLinkedStyles, [&](const QString&) { ++boxes; });
  EXPECT_EQ(boxes, 0);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  // The look is made from the description: its ruby accent and grid colour.
  EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#9b2335")));
  EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("gridline-color: #3c3f46")));
  EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(0x1F, 0x20, 0x24));
}

// Records the rows the list holds when the main window is first shown.
class FirstShowWatcher : public QObject {
 public:
  int rowsAtFirstShow = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && rowsAtFirstShow < 0) {
      if (auto* form = qobject_cast<TForm1*>(watched)) rowsAtFirstShow = form->Model().rowCount();
    }
    return false;
  }
};

TEST_F(StartupTest, TheFirstRefreshIsDoneWhenTheWindowFirstShows) {
  SetTcpPorts(443, 5);
  FirstShowWatcher watcher;
  qApp->installEventFilter(&watcher);
  const auto form = StartMainWindow(kLinkedStyles, [](const QString&) {});
  qApp->removeEventFilter(&watcher);
  EXPECT_EQ(watcher.rowsAtFirstShow, 5);
  EXPECT_EQ(M().tcpFillCalls, 1);
}

TEST_F(StartupTest, ClosingTheWindowEndsTheLoop) {
  const auto form = StartMainWindow(kLinkedStyles, [](const QString&) {});
  QTimer closer;
  closer.setSingleShot(true);
  QObject::connect(&closer, &QTimer::timeout, form.get(), &QWidget::close);
  closer.start(0);
  // Guard: should closing not end the loop, the test fails instead of hanging.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(20000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(StartupTest, AnotherNameIsNotFound) {
  int boxes = 0;
  EXPECT_FALSE(
      TrySetStyle(QStringLiteral("Ruby"), kLinkedStyles, [&](const QString&) { ++boxes; }));
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(TrySetStyle(kStyleName, kLinkedStyles, [&](const QString&) { ++boxes; }));
  EXPECT_EQ(boxes, 1);
}

}  // namespace
