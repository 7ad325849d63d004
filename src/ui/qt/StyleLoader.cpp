/*
 * Selects the application's look from the description files of a directory. TrySetStyle goes
 * through them in name order and builds both a style sheet and a palette from one with the wanted
 * name. Both builders read through a StyleLookup, which notes any missing or malformed value, and
 * give nothing if there was one. The application is changed only once both results exist, so an
 * incomplete style leaves the look as it was. The error callback comes after the last file, when
 * none could be used.
 */
#include "ui/qt/StyleLoader.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>

#include "ui/qt/Resources.h"

namespace {

// Reads colours and metrics, remembering whether any was missing, so the
// look is built in one pass and rejected as a whole.
class StyleLookup {
 public:
  explicit StyleLookup(const StyleDescription& style) : style_(style) {}

  QColor Colour(const char* key) {
    const auto rgb = style_.Colour(key);
    if (!rgb) ok_ = false;
    // QColor ignores the alpha byte of a QRgb, so 0xRRGGBB comes out opaque. The black used for a
    // missing key is not shown, because ok_ then makes the builder drop its result.
    return QColor(QRgb(rgb.value_or(0)));
  }
  // name() writes "#rrggbb", a form style sheets accept. A missing key is already noted by Colour.
  QString Hex(const char* key) { return Colour(key).name(); }
  QString Px(const char* key) {
    const auto pixels = style_.Metric(key);
    if (!pixels) ok_ = false;
    return QString::number(pixels.value_or(0)) + QStringLiteral("px");
  }
  [[nodiscard]] bool Ok() const { return ok_; }

 private:
  // Only a reference is held, so the description must outlive the lookup.
  const StyleDescription& style_;
  bool ok_ = true;
};

}  // namespace

// One arg call fills both places marked %1, so the name appears in each language.
QString StyleNotFoundText(const QString& name) {
  return QStringLiteral("スタイル \"%1\" が見つかりません。\nThe style \"%1\" was not found.")
      .arg(name);
}

void ShowStyleErrorBox(const QString& text) {
  // The box needs no parent, so it can be shown before there is a window; the call returns when
  // the user closes it.
  QMessageBox::critical(nullptr, QApplication::applicationName(), text);
}

std::optional<QString> MakeStyleSheet(const StyleDescription& style) {
  StyleLookup s(style);
  // Each block is filled by its own arg call before the blocks are joined, so the numbers start
  // again at %1. The order of the keys must match them: in the first block button.radius comes
  // ninth and fills %9. A new key in the middle shifts all that follow it.
  const QString sheet =
      QStringLiteral(
          "TForm1 { background-color: %1; color: %2; }\n"
          "#Panel1 { background-color: %3; border: none; border-bottom: 1px solid %4; }\n"
          "QPushButton { background-color: %5; color: %6; border: %7 solid %8;"
          " border-radius: %9; padding: 0px 8px; }\n")
          .arg(s.Hex("window.background"), s.Hex("window.text"), s.Hex("panel.background"),
               s.Hex("panel.border"), s.Hex("button.background"), s.Hex("button.text"),
               s.Px("button.border.width"), s.Hex("button.border"), s.Px("button.radius")) +
      QStringLiteral(
          "QPushButton:hover { background-color: %1; }\n"
          "QPushButton:pressed { background-color: %2; }\n"
          // One focus frame: the border, without the style's own focus box inside it.
          "QPushButton:focus { border: %3 solid %4; outline: none; }\n")
          .arg(s.Hex("button.background.hover"), s.Hex("button.background.pressed"),
               s.Px("button.focus.width"), s.Hex("button.border.focus")) +
      QStringLiteral(
          "QTableView { background-color: %1; alternate-background-color: %2; color: %3;"
          " gridline-color: %4; selection-background-color: %5; selection-color: %6;"
          " border: 1px solid %7; }\n"
          "QTableView:focus { border: 1px solid %8; }\n")
          .arg(s.Hex("list.background"), s.Hex("list.background.alternate"), s.Hex("list.text"),
               s.Hex("list.grid"), s.Hex("list.selection.background"), s.Hex("list.selection.text"),
               s.Hex("panel.border"), s.Hex("list.focus")) +
      QStringLiteral(
          "QTableView::item:selected { background-color: %1; color: %2; }\n"
          "QHeaderView::section { background-color: %3; color: %4; border: none;"
          " border-right: 1px solid %5; border-bottom: 2px solid %6; padding: 2px 4px; }\n"
          "QTableCornerButton::section { background-color: %3; border: none; }\n"
          // The view marks the current row and the row under the pointer
          // itself, across the whole row.
          "ReportView { qproperty-currentRowColour: %7; qproperty-hoverRowColour: %8; }\n")
          .arg(s.Hex("list.selection.background"), s.Hex("list.selection.text"),
               s.Hex("header.background"), s.Hex("header.text"), s.Hex("header.border"),
               s.Hex("header.accent"), s.Hex("list.current"), s.Hex("list.hover"));
  // Tested after the last lookup, since each of them can clear the flag.
  if (!s.Ok()) return std::nullopt;
  return sheet;
}

std::optional<QPalette> MakePalette(const StyleDescription& style) {
  StyleLookup s(style);
  QPalette palette;
  palette.setColor(QPalette::Window, s.Colour("window.background"));
  palette.setColor(QPalette::WindowText, s.Colour("window.text"));
  palette.setColor(QPalette::Base, s.Colour("list.background"));
  palette.setColor(QPalette::AlternateBase, s.Colour("list.background.alternate"));
  palette.setColor(QPalette::Text, s.Colour("list.text"));
  palette.setColor(QPalette::Button, s.Colour("button.background"));
  palette.setColor(QPalette::ButtonText, s.Colour("button.text"));
  palette.setColor(QPalette::Highlight, s.Colour("list.selection.background"));
  palette.setColor(QPalette::HighlightedText, s.Colour("list.selection.text"));
  palette.setColor(QPalette::Mid, s.Colour("list.grid"));
  palette.setColor(QPalette::Dark, s.Colour("panel.border"));
  palette.setColor(QPalette::ToolTipBase, s.Colour("panel.background"));
  palette.setColor(QPalette::ToolTipText, s.Colour("window.text"));
  // Set for every state above; what cannot act must look so (menu items).
  const QColor disabled = s.Colour("window.text.disabled");
  // This has to follow the calls above: they also write the Disabled group and would overwrite
  // these colours.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  if (!s.Ok()) return std::nullopt;
  return palette;
}

bool TrySetStyle(const QString& name, const QString& styleDir, const ErrorBox& showError) {
  // Comes before the listing, because a resource directory shows no entries until its resources
  // are registered.
  EnsureResources();
  const QDir dir(styleDir);
  // A directory that does not exist gives an empty list, so it ends in the error message like an
  // unknown name.
  for (const QString& entry : dir.entryList(QDir::Files, QDir::Name)) {
    const QByteArray bytes = ReadResource(dir.filePath(entry));
    const auto style = StyleDescription::Parse(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (QString::fromStdString(style.Name()) != name) continue;
    const auto sheet = MakeStyleSheet(style);
    const auto palette = MakePalette(style);
    // An incomplete style does not end the search; a later file with the same name can still be
    // used.
    if (!sheet || !palette) continue;
    // Fusion draws every control from the palette, so the parts the sheet
    // does not name (scroll bars, message boxes) are dark too.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
      // The application takes ownership of the style. If Fusion cannot be created, the current
      // style stays and the palette and sheet are still applied.
      QApplication::setStyle(fusion);
    }
    QApplication::setPalette(*palette);
    qApp->setStyleSheet(*sheet);
    return true;
  }
  // An empty callback is skipped, and the caller learns of the failure from the result alone.
  if (showError) showError(StyleNotFoundText(name));
  return false;
}
