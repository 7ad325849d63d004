// vantro: one window listing the machine's IPv4 endpoints and their processes.
#include <QApplication>

#include "ui/qt/Resources.h"
#include "ui/qt/Startup.h"

int main(int /*argc*/, char* argv[]) {
  // The program takes no options: Qt sees only the program's name.
  static char name[] = "vantro";
  int qtArgc = 1;
  char* qtArgv[] = {argv[0] != nullptr ? argv[0] : name, nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setDesktopFileName(QStringLiteral("vantro"));

  const auto Form1 = StartMainWindow(kLinkedStyles, ShowStyleErrorBox);
  return QApplication::exec();
}
