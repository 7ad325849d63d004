// Built when the Qt window is not: there is no window's list to refresh.
#include "inprocess/ModelTarget.h"

namespace bench {

bool StartToolkit(int& /*argc*/, char** /*argv*/) { return false; }
std::unique_ptr<TRefreshTarget> MakeModelTarget() { return nullptr; }
std::unique_ptr<TRefreshTarget> MakeWindowTarget() { return nullptr; }

}  // namespace bench
