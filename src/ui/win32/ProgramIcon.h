// The program's icon for its window class, at the sizes the system asks for.
#pragma once

#include <windows.h>

enum class IconSize { Large, Small };

// The exe's first icon at the system's large (Alt+Tab, taskbar) or small
// (caption) metric, scaled from the nearest size the icon holds. Loaded
// once and kept for the life of the process, as a window class holds it;
// null when the exe carries no icon.
HICON ProgramIcon(HINSTANCE instance, IconSize size);
