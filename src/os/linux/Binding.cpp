// LoadLibraryW and GetProcAddress over the layer's own functions, under the
// library and export names the program binds on Windows.
#include <cstring>
#include <string_view>

#include "os/linux/LinuxOs.h"
#include "os/linux/Parse.h"
#include "os/linux/ProcessOps.h"

namespace {

// One row of an export table. GetProcAddress matches name exactly, case included, and asks op for
// a configured fault before it hands out function.
struct Export {
  const char* name;
  linuxos::Op op;
  os::FARPROC function;
};

struct Library {
  std::u16string_view name;  // lower case
  const Export* exports;
  std::size_t count;
};

// Erases the signature so that functions of different types fit one table; a caller must cast the
// result back to the function's exact type before calling it.
template <typename Fn>
os::FARPROC Generic(Fn fn) {
  return reinterpret_cast<os::FARPROC>(fn);
}

const Export kPsapi[] = {
    {"EnumProcessModules", linuxos::Op::EnumProcessModules, Generic(&linuxos::EnumProcessModules)},
    {"GetModuleFileNameExW", linuxos::Op::GetModuleFileNameExW,
     Generic(&linuxos::GetModuleFileNameExW)},
};

const Export kKernel32[] = {
    {"CreateToolhelp32Snapshot", linuxos::Op::CreateToolhelp32Snapshot,
     Generic(&linuxos::CreateToolhelp32Snapshot)},
    {"Process32FirstW", linuxos::Op::Process32FirstW, Generic(&linuxos::Process32FirstW)},
    {"Process32NextW", linuxos::Op::Process32NextW, Generic(&linuxos::Process32NextW)},
};

const Library kLibraries[] = {
    {u"psapi.dll", kPsapi, std::size(kPsapi)},
    {u"kernel32.dll", kKernel32, std::size(kKernel32)},
};

}  // namespace

namespace os {

HMODULE LoadLibraryW(const char16_t* fileName) {
  if (fileName == nullptr) return nullptr;
  for (const Library& library : kLibraries) {
    if (linuxos::EqualsIgnoringAsciiCase(fileName, library.name)) {
      // The handle is the address of a static table row, so nothing is allocated, loading a name
      // twice gives the same value, and GetProcAddress can cast it back. The row must not be
      // written through it.
      return const_cast<Library*>(&library);
    }
  }
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (module == nullptr || procName == nullptr) return nullptr;
  const auto* library = static_cast<const Library*>(module);
  for (std::size_t i = 0; i < library->count; ++i) {
    const Export& e = library->exports[i];
    if (std::strcmp(e.name, procName) == 0) {
      // The fault is read on each call, so an export can vanish and return at run time. Faults
      // other than Unavailable still yield the function.
      return linuxos::FaultOf(e.op) == linuxos::Fault::Unavailable ? nullptr : e.function;
    }
  }
  return nullptr;
}

}  // namespace os
