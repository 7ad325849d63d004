// Selects a style by name among the style descriptions linked into the
// program and turns it into the Qt look: the Fusion style, a palette and a
// style sheet, all made from the description's colours and metrics.
#pragma once

#include <QPalette>
#include <QString>
#include <functional>
#include <optional>

#include "ui/common/StyleDescription.h"

// The style the program starts with.
inline const QString kStyleName = QStringLiteral("Ruby Graphite");

// Shows the one error box of start-up. Tests pass their own, so no modal
// box is ever left waiting for a click.
using ErrorBox = std::function<void(const QString& text)>;
// The real box: a modal error message box.
void ShowStyleErrorBox(const QString& text);
// The text of the box for a style that was not found.
QString StyleNotFoundText(const QString& name);

// Empty when a key the look needs is missing or malformed.
std::optional<QString> MakeStyleSheet(const StyleDescription& style);
std::optional<QPalette> MakePalette(const StyleDescription& style);

// Looks in `styleDir` for the description named `name` and applies it to
// the application. When there is none (or it is unusable), shows the box
// once, leaves the standard look and returns false.
bool TrySetStyle(const QString& name, const QString& styleDir, const ErrorBox& showError);
