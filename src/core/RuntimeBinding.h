// The process-status and tool-help functions, looked up the first time one of
// them is needed. A missing library or function leaves its pointer null, and
// the lookup that needed it gives an empty text.
#pragma once

#include "os/OsApi.h"

struct ProcessFunctionTable {
  os::EnumProcessModulesFn EnumProcessModules = nullptr;
  os::GetModuleFileNameExWFn GetModuleFileNameExW = nullptr;
  os::CreateToolhelp32SnapshotFn CreateToolhelp32Snapshot = nullptr;
  os::Process32FirstWFn Process32FirstW = nullptr;
  os::Process32NextWFn Process32NextW = nullptr;
};

const ProcessFunctionTable& ProcessFunctions();

// Forgets the bindings so the next lookup binds again. Only tests that change
// what the OS layer offers need this; the program binds once per run.
void ForgetProcessFunctions();
