/*
 * Starts a second copy of this exe that just sleeps, and ends it again; the constructor leaves
 * info_ either filled or all zero, and Running and the destructor go by that.
 */
#include "os/windows/Child.h"

std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

TChild::TChild() {
  const std::wstring self = OwnPath();
  // The quotes keep a path with spaces in one piece, so the child's main still sees argc == 2.
  std::wstring commandLine = L"\"" + self + L"\" ";
  for (const char* c = kSleepArgument; *c != '\0'; ++c)
    commandLine.push_back(static_cast<wchar_t>(*c));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &info_) == 0) {
    info_ = {};
    return;
  }
  // Until the child has run its first instruction it may not be listed yet.
  WaitForInputIdle(info_.hProcess, 2000);
  Sleep(200);
}

TChild::~TChild() {
  if (info_.hProcess == nullptr) return;
  TerminateProcess(info_.hProcess, 0);
  // TerminateProcess can return before the process is gone; without this wait a later snapshot
  // could still list it.
  WaitForSingleObject(info_.hProcess, 10000);
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}
