// The size the window opens with: the designed client size when it fits on
// the screen, else as much of it as the screen's available area holds.
#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

// Before a window is first shown its frame is not known; title bars and
// borders of common window managers stay within these margins.
inline constexpr QMargins kFrameAllowance(8, 40, 8, 8);

// `designed` shrunk (per dimension) to what `available` holds once `frame`
// is around it, but never below `minimum`. All in device-independent pixels.
QSize FirstClientSize(QSize designed, QSize minimum, QSize available, QMargins frame);

// Resizes the top-level `window`, not yet shown, to its first size on the
// screen it will open on.
void FitToScreen(QWidget& window, QSize designed);
