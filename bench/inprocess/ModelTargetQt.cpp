// The Qt window's list model and the window itself as refresh targets, on
// the offscreen platform so the benchmark needs no display.
#include <QApplication>
#include <QItemSelectionModel>
#include <algorithm>

#include "core/Refresh.h"
#include "inprocess/ModelTarget.h"
#include "ui/common/ListPlace.h"
#include "ui/common/RowStore.h"
#include "ui/qt/ConnectionModel.h"
#include "ui/qt/Unit1.h"

namespace bench {

namespace {

class TModelTarget final : public TRefreshTarget {
 public:
  std::size_t Refresh() override {
    const FollowedRows noted(Everything(), StoreRows(model_.Rows()));
    {
      ConnectionModel::BatchFill fill(model_);
      RefreshConnectionList(fill);
    }
    kept_ = noted.Find(StoreRows(model_.Rows())).selected.size();
    return static_cast<std::size_t>(model_.rowCount());
  }

  bool FollowPlace() override {
    const StoreRows rows(model_.Rows());
    kept_ = FollowedRows(Everything(), rows).Find(rows).selected.size();
    return true;
  }

 private:
  [[nodiscard]] ListPlace Everything() const {
    ListPlace place;
    const int rows = model_.rowCount();
    place.current = rows / 2;
    place.top = std::max(rows / 2 - 20, 0);
    place.selected.resize(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) place.selected[static_cast<std::size_t>(row)] = row;
    return place;
  }

  ConnectionModel model_;
  std::size_t kept_ = 0;  // read, so the work is not optimised away
};

class TWindowTarget final : public TRefreshTarget {
 public:
  TWindowTarget() {
    form_.show();
    QApplication::processEvents();
    // Every row selected, the current one in the middle: each refresh then
    // carries the largest place there can be.
    form_.ListView1->selectAll();
    form_.ListView1->selectionModel()->setCurrentIndex(
        form_.Model().index(form_.Model().rowCount() / 2, 0), QItemSelectionModel::NoUpdate);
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
