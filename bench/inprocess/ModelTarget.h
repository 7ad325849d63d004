// The window's list as a refresh target, when the Qt window is built. The
// benchmark itself knows no toolkit; without the window every call says so.
#pragma once

#include <cstddef>
#include <memory>

namespace bench {

class TRefreshTarget {
 public:
  virtual ~TRefreshTarget() = default;
  // Runs one refresh into the target; the rows it holds afterwards.
  virtual std::size_t Refresh() = 0;

 protected:
  TRefreshTarget() = default;
  TRefreshTarget(const TRefreshTarget&) = default;
  TRefreshTarget& operator=(const TRefreshTarget&) = default;
};

// Starts the toolkit on its offscreen platform; false without the window.
bool StartToolkit(int& argc, char** argv);

// The list model alone, filled the way the window fills it (one batch).
std::unique_ptr<TRefreshTarget> MakeModelTarget();
// The whole window, shown offscreen: its refresh handler and the repaint.
// Building it runs its first refresh, as the program's start does.
std::unique_ptr<TRefreshTarget> MakeWindowTarget();

}  // namespace bench
