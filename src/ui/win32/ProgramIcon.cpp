#include "ui/win32/ProgramIcon.h"

// The common controls need the types of windows.h first.
#include <commctrl.h>

#include <memory>
#include <type_traits>

#include "resource.h"

namespace {

struct TIconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using TIcon = std::unique_ptr<std::remove_pointer_t<HICON>, TIconDeleter>;

TIcon Load(HINSTANCE instance, int metric) {
  // LoadIconMetric picks the image for the metric's size and the DPI,
  // where LoadIcon would stretch the 32-pixel one.
  HICON icon = nullptr;
  if (FAILED(LoadIconMetric(instance, MAKEINTRESOURCEW(IDI_VANTRO), metric, &icon))) return nullptr;
  return TIcon(icon);
}

}  // namespace

HICON ProgramIcon(HINSTANCE instance, TIconSize size) {
  static const TIcon large = Load(instance, LIM_LARGE);
  static const TIcon small = Load(instance, LIM_SMALL);
  return size == TIconSize::Large ? large.get() : small.get();
}
