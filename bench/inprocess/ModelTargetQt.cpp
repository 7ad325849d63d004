// The Qt window's list model and the window itself as refresh targets, on
// the offscreen platform so the benchmark needs no display.
#include <QApplication>
#include <QStringList>

#include "core/Refresh.h"
#include "inprocess/ModelTarget.h"
#include "ui/qt/ConnectionModel.h"
#include "ui/qt/Unit1.h"

namespace bench {

namespace {

class TModelTarget final : public TRefreshTarget {
 public:
  TModelTarget()
      : model_(QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"7"_qs, u"8"_qs,
                           u"9"_qs}) {}

  std::size_t Refresh() override {
    {
      TConnectionModel::TBatchFill fill(model_);
      RefreshConnectionList(fill);
    }
    return static_cast<std::size_t>(model_.rowCount());
  }

 private:
  TConnectionModel model_;
};

class TWindowTarget final : public TRefreshTarget {
 public:
  TWindowTarget() {
    form_.show();
    QApplication::processEvents();
  }

  std::size_t Refresh() override {
    form_.B_RefreshClick(nullptr);
    QApplication::processEvents();
    return static_cast<std::size_t>(form_.Model().rowCount());
  }

 private:
  TForm1 form_;
};

}  // namespace

namespace {

class TQtToolkit final : public TToolkit {
 public:
  TQtToolkit(int& argc, char** argv) : application_(argc, argv) {}

  std::unique_ptr<TRefreshTarget> MakeModelTarget() override {
    return std::make_unique<TModelTarget>();
  }
  std::unique_ptr<TRefreshTarget> MakeWindowTarget() override {
    return std::make_unique<TWindowTarget>();
  }

 private:
  QApplication application_;
};

}  // namespace

std::unique_ptr<TToolkit> StartToolkit(int& argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<TQtToolkit>(argc, argv);
}

}  // namespace bench
