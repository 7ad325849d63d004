// The Qt window's list model and the window itself as refresh targets, on
// the offscreen platform so the benchmark needs no display.
#include <QApplication>

#include "core/Refresh.h"
#include "inprocess/ModelTarget.h"
#include "ui/qt/ConnectionModel.h"
#include "ui/qt/Unit1.h"

namespace bench {

namespace {

class TModelTarget final : public TRefreshTarget {
 public:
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
