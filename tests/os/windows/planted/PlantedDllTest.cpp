// The program's folder holds a version.dll of someone else's, and the DLL
// overrides prefer a DLL found there: the version functions still come
// from the system directory, and the planted DLL is never loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>

#include "core/Refresh.h"
#include "os/OsApi.h"
#include "tools/PlainList.h"

namespace {

constexpr char kPlainLoadArgument[] = "--vantro-plain-load";

std::wstring ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool IsPlanted(HMODULE module) {
  return module != nullptr && GetProcAddress(module, "VantroPlantedVersion") != nullptr;
}

// This exe again, loading version.dll the plain way; its exit code says
// whether that gave the planted DLL.
DWORD PlainLoadInAChild() {
  std::wstring command = L"\"" + ModulePath(nullptr) + L"\" --vantro-plain-load";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &info) == 0) {
    return 99;
  }
  WaitForSingleObject(info.hProcess, 60000);
  DWORD code = 98;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return code;
}

TEST(PlantedDll, APlainLoadWouldTakeThePlantedDll) {
  // Shows the set-up is one where the planting works.
  EXPECT_EQ(PlainLoadInAChild(), 1u);
}

TEST(PlantedDll, TheVersionFunctionsComeFromTheSystemDirectory) {
  ASSERT_EQ(GetModuleHandleW(L"version.dll"), nullptr) << "nothing imports version.dll";
  const std::wstring self = ModulePath(nullptr);
  const std::u16string selfText(self.begin(), self.end());
  os::DWORD handle = 0;
  EXPECT_GT(os::GetFileVersionInfoSizeW(selfText.c_str(), &handle), 0u);

  PlainList list;
  RefreshConnectionList(list);

  const HMODULE loaded = GetModuleHandleW(L"version.dll");
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(IsPlanted(loaded));
  std::wstring system(MAX_PATH, L'\0');
  system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
  EXPECT_EQ(Lower(ModulePath(loaded)).rfind(Lower(system), 0), 0u) << ModulePath(loaded).size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kPlainLoadArgument) == 0) {
    return IsPlanted(LoadLibraryW(L"version.dll")) ? 1 : 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
