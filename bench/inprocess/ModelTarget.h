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
  // Carries the user's place over the rows the target holds, as a refresh
  // does, without the refresh; false where the target has no such step.
  virtual bool FollowPlace() { return false; }

 protected:
  TRefreshTarget() = default;
  TRefreshTarget(const TRefreshTarget&) = default;
  TRefreshTarget& operator=(const TRefreshTarget&) = default;
};

// The toolkit's application object, alive as long as this is.
class TToolkit {
 public:
  virtual ~TToolkit() = default;

  // The list model alone, filled the way the window fills it (one batch),
  // with the user's place carried across each refresh: every row selected
  // and the current row in the middle, the most the rule can be asked.
  virtual std::unique_ptr<TRefreshTarget> MakeModelTarget() = 0;
  // The whole window, shown offscreen: its refresh handler and the repaint.
  // Building it runs its first refresh, as the program's start does.
  virtual std::unique_ptr<TRefreshTarget> MakeWindowTarget() = 0;

 protected:
  TToolkit() = default;
  TToolkit(const TToolkit&) = default;
  TToolkit& operator=(const TToolkit&) = default;
};

// Starts the toolkit on its offscreen platform; empty without the window.
// `argc` must outlive the toolkit.
std::unique_ptr<TToolkit> StartToolkit(int& argc, char** argv);

}  // namespace bench
