// The icon and style carried inside the program
// as Qt resources (resources/vantro.qrc).
#pragma once

#include <QByteArray>
#include <QString>

// Registers the resources of this library; safe to call more than once.
void EnsureResources();

// The bytes of a resource (or file); empty when it cannot be read.
QByteArray ReadResource(const QString& path);

// Where the program's styles are linked: one resource per style, of type
// "VCLSTYLE", named after the style ("RUBYGRAPHITE").
inline const QString kLinkedStyles = QStringLiteral(":/VCLSTYLE");
inline const QString kIconResource = QStringLiteral(":/vantro/vantro.png");
