#include "ui/win32/ProgramIcon.h"

// The common controls need the types of windows.h first.
#include <commctrl.h>

#include <memory>
#include <type_traits>

#include "resource.h"

namespace {

struct IconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

Icon Load(HINSTANCE instance, int metric) {
  // LoadIconMetric picks the image for the metric's size and the DPI,
  // where LoadIcon would stretch the 32-pixel one.
  HICON icon = nullptr;
  if (FAILED(LoadIconMetric(instance, MAKEINTRESOURCEW(IDI_VANTRO), metric, &icon))) return nullptr;
  return Icon(icon);
}

}  // namespace

HICON ProgramIcon(HINSTANCE instance, IconSize size) {
  static const Icon large = Load(instance, LIM_LARGE);
  static const Icon small = Load(instance, LIM_SMALL);
  return size == IconSize::Large ? large.get() : small.get();
}
