#include "os/windows/SystemLibrary.h"

namespace winos {

HMODULE SystemLibrary(const wchar_t* name) {
  // The loader counts references, so a second load of the same name gives the
  // same module; the module stays for the run, as an imported one would.
  return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace winos
