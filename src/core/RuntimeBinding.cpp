/*
 * Resolves the process functions by name on first use and keeps them in one table shared by all
 * callers, which an empty optional marks as not yet bound.
 */
#include "core/RuntimeBinding.h"

#include <optional>

namespace {

std::optional<ProcessFunctionTable>& Bound() {
  static std::optional<ProcessFunctionTable> bound;
  return bound;
}

template <typename Fn>
Fn Lookup(os::HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  // FARPROC is the platform's generic function pointer; the cast back to the
  // function's real type is how run-time binding works on every platform.
  return reinterpret_cast<Fn>(os::GetProcAddress(library, name));
}

ProcessFunctionTable Bind() {
  ProcessFunctionTable fns;
  // The library handles are never released, because the table's pointers lead into the loaded
  // code.
  os::HMODULE psapi = os::LoadLibraryW(u"PSAPI.dll");
  fns.EnumProcessModules = Lookup<os::EnumProcessModulesFn>(psapi, "EnumProcessModules");
  fns.GetModuleFileNameExW = Lookup<os::GetModuleFileNameExWFn>(psapi, "GetModuleFileNameExW");
  os::HMODULE kernel32 = os::LoadLibraryW(u"kernel32.dll");
  fns.CreateToolhelp32Snapshot =
      Lookup<os::CreateToolhelp32SnapshotFn>(kernel32, "CreateToolhelp32Snapshot");
  fns.Process32FirstW = Lookup<os::Process32FirstWFn>(kernel32, "Process32FirstW");
  fns.Process32NextW = Lookup<os::Process32NextWFn>(kernel32, "Process32NextW");
  return fns;
}

}  // namespace

const ProcessFunctionTable& ProcessFunctions() {
  auto& bound = Bound();
  // No lock guards this fill. A refresh gets here first through ProcessSnapshot's constructor,
  // before its helper threads start, so they find the table already bound.
  if (!bound) bound = Bind();
  return *bound;
}

// References returned earlier by ProcessFunctions() must not be used across this call.
void ForgetProcessFunctions() { Bound().reset(); }
