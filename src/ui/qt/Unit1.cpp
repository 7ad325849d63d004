#include "ui/qt/Unit1.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <vector>

#include "core/Refresh.h"
#include "ui/qt/Columns.h"
#include "ui/qt/Resources.h"

namespace {

std::vector<TColumn> LinkedColumns() {
  const QByteArray bytes = ReadResource(kColumnsResource);
  auto columns =
      ParseColumns(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  return columns.value_or(std::vector<TColumn>{});
}

}  // namespace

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
  connect(B_Refresh, &QPushButton::clicked, this, [this] { B_RefreshClick(B_Refresh); });
  FormCreate(this);
}

void TForm1::SetUpList() {
  const std::vector<TColumn> columns = LinkedColumns();
  QStringList captions;
  for (const TColumn& column : columns) captions << QString::fromStdString(column.caption);
  model_ = new TConnectionModel(captions, this);
  ListView1->setModel(model_);

  QHeaderView* header = ListView1->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionsClickable(false);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    header->resizeSection(i, columns[static_cast<std::size_t>(i)].width);
  }
  // One fixed height for every row: the view never measures 100,000 rows.
  QHeaderView* rows = ListView1->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(ListView1->fontMetrics().height() + 4);
}

void TForm1::FormCreate(QObject* /*sender*/) { B_RefreshClick(nullptr); }

void TForm1::B_RefreshClick(QObject* /*sender*/) {
  TConnectionModel::TBatchFill fill(*model_);
  RefreshConnectionList(fill);
}
