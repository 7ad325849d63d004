#include "ui/qt/Busy.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QObject>

namespace {

class InputDropper final : public QObject {
 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    return IsUserAction(event->type());
  }
};

}  // namespace

BusyCursor::BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

BusyCursor::~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }

bool IsUserAction(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

void DropQueuedInput() {
  InputDropper dropper;
  QCoreApplication::instance()->installEventFilter(&dropper);
  // Input the window system has read but not yet turned into events is
  // turned into events by the first pass and delivered by the second.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  QCoreApplication::instance()->removeEventFilter(&dropper);
}
