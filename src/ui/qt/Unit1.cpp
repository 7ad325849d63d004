#include "ui/qt/Unit1.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>

#include "core/Columns.h"
#include "core/Refresh.h"
#include "ui/qt/Busy.h"
#include "ui/qt/FirstSize.h"
#include "ui/qt/Resources.h"

void InstallFontSubstitute() {
  if (!QFontDatabase::hasFamily(kFormFontFamily)) {
    QFont::insertSubstitution(kFormFontFamily, kFormFontSubstitute);
  }
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  EnsureResources();
  InstallFontSubstitute();
  setupUi(this);
  setWindowIcon(QIcon(kIconResource));

  // Set on the form, inherited by every control on it.
  QFont font(kFormFontFamily);
  font.setPixelSize(kFormFontPixels);
  setFont(font);

  SetUpList();
  // The designed size is the .ui's; a small or scaled screen gets less.
  FitToScreen(*this, size());
  connect(B_Refresh, &QPushButton::clicked, this, [this] { B_RefreshClick(B_Refresh); });
  // F5 refreshes wherever the keyboard is in the window, like the button.
  auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
  f5->setAutoRepeat(false);
  connect(f5, &QShortcut::activated, this, [this] { B_RefreshClick(B_Refresh); });
  connect(ListView1, &ReportView::RefreshRequested, this, [this] { B_RefreshClick(B_Refresh); });
  FormCreate(this);
}

void TForm1::SetUpList() {
  model_ = new ConnectionModel(this);
  ListView1->setModel(model_);

  QHeaderView* header = ListView1->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionsClickable(false);
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    header->resizeSection(static_cast<int>(i), kColumns[i].width);
  }
  // One fixed height for every row: the view never measures 100,000 rows.
  QHeaderView* rows = ListView1->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(ListView1->fontMetrics().height() + 4);
}

void TForm1::FormCreate(QObject* /*sender*/) { B_RefreshClick(nullptr); }

void TForm1::B_RefreshClick(QObject* sender) {
  // A click sent straight to the button while a refresh runs starts none.
  if (refreshing_) return;
  {
    const QScopedValueRollback<bool> running(refreshing_, true);
    const BusyCursor busy;
    const ReportView::SavedPlace place = ListView1->Place();
    {
      ConnectionModel::BatchFill fill(*model_);
      RefreshConnectionList(fill);
    }
    ListView1->Restore(place);
  }
  if (sender != nullptr) DropQueuedInput();
}
