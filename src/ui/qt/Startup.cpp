#include "ui/qt/Startup.h"

#include <QApplication>

std::unique_ptr<TForm1> StartMainWindow(const QString& styleDir, const ErrorBox& showError) {
  // The window has no parent, so it is the top-level window that owns the
  // taskbar entry, and closing it ends the loop.
  QApplication::setQuitOnLastWindowClosed(true);
  TrySetStyle(kStyleName, styleDir, showError);
  auto Form1 = std::make_unique<TForm1>();
  Form1->show();
  return Form1;
}
