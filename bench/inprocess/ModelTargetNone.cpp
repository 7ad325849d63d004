// Built when the Qt window is not: there is no window's list to refresh.
#include "inprocess/ModelTarget.h"

namespace bench {

std::unique_ptr<TToolkit> StartToolkit(int& /*argc*/, char** /*argv*/) { return nullptr; }

}  // namespace bench
