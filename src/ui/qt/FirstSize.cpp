/*
 * Fits a window's designed size to its screen before the window is first shown.
 */
#include "ui/qt/FirstSize.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

QSize FirstClientSize(QSize designed, QSize minimum, QSize available, QMargins frame) {
  const QSize room = available.shrunkBy(frame);
  // The minimum is applied last, so it wins even when it exceeds the room.
  return designed.boundedTo(room).expandedTo(minimum);
}

void FitToScreen(QWidget& window, QSize designed) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return;
  window.resize(FirstClientSize(designed, window.minimumSizeHint(),
                                screen->availableGeometry().size(), kFrameAllowance));
}
