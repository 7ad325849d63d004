// The main window: a top panel with the refresh button and the report list
// of connections below it. Its controls and sizes come from resources/Unit1.ui,
// its columns from core/Columns.h.
#pragma once

#include <QWidget>

#include "ui/qt/ConnectionModel.h"
#include "ui_Unit1.h"

class TForm1 : public QWidget, public Ui_TForm1 {
  Q_OBJECT

 public:
  // Building the window runs FormCreate, so the list is filled before the
  // window is first shown.
  explicit TForm1(QWidget* parent = nullptr);

  // Runs the first refresh; the sender is not looked at.
  void FormCreate(QObject* sender);
  // The refresh: replaces the list's rows with the machine's endpoints. The
  // selection and the current row follow their connections, and the current
  // row keeps its place on screen (ui/common/ListPlace.h). When the user
  // started it (a sender is given), clicks and keys given meanwhile are
  // dropped afterwards rather than run as further refreshes.
  void B_RefreshClick(QObject* sender);

  [[nodiscard]] ConnectionModel& Model() { return *model_; }

 private:
  void SetUpList();

  ConnectionModel* model_ = nullptr;  // owned by this window
  bool refreshing_ = false;
};

// The family the window asks for and the pixel height of its text.
inline const QString kFormFontFamily = QStringLiteral("ＭＳ Ｐゴシック");
inline constexpr int kFormFontPixels = 12;
// Where the family above is missing, this metric-compatible face stands in.
inline const QString kFormFontSubstitute = QStringLiteral("IPAPGothic");

// Makes kFormFontFamily resolve to kFormFontSubstitute when it is missing.
void InstallFontSubstitute();
