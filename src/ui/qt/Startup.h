// The start of the program after the application object exists: the style
// is selected, then the window is built (running the first refresh) and shown.
#pragma once

#include <QString>
#include <memory>

#include "ui/qt/StyleLoader.h"
#include "ui/qt/Unit1.h"

// `styleDir` is where linked styles are looked up; tests pass another place
// to reach the missing-style path.
std::unique_ptr<TForm1> StartMainWindow(const QString& styleDir, const ErrorBox& showError);
