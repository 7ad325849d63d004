// What the window does around a refresh, which runs on its one thread and
// keeps it from answering: the pointer says so meanwhile, and the clicks and
// keys the user gave it then are dropped afterwards instead of replayed.
#pragma once

#include <QEvent>

// The wait cursor over the whole application for the object's lifetime.
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Whether the event is the user's input: a key, a button, the wheel, a touch.
bool IsUserInput(QEvent::Type type);

// Delivers the events already queued, except the user's input, which is
// dropped. Everything else (painting, a request to close) is handled.
void DropQueuedInput();
