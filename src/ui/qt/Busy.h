// What the window does around a refresh, which runs on its one thread and
// keeps it from answering: the pointer says so meanwhile, and the clicks and
// keys the user gave it then are dropped afterwards instead of replayed.
#pragma once

#include <QEvent>

// The wait cursor over the whole application for the object's lifetime.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Whether the event starts something the user does: a key or button going
// down, the wheel, a touch. Releases are not: without their press they do
// nothing, and letting them through keeps the toolkit's idea of which keys
// (Alt) and buttons are held true.
bool IsUserAction(QEvent::Type type);

// Delivers the events already queued, except the user's actions, which are
// dropped. Everything else (releases, painting, a request to close) is
// handled.
void DropQueuedInput();
