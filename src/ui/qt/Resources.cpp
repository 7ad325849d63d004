#include "ui/qt/Resources.h"

#include <QFile>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterVantroResources() { Q_INIT_RESOURCE(vantro); }

void EnsureResources() {
  // Resources in a static library are not registered by themselves.
  static const bool registered = (RegisterVantroResources(), true);
  (void)registered;
}

QByteArray ReadResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}
