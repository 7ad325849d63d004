// Another process for the tests to find: this test exe started again with
// kSleepArgument, which makes it wait until the test ends it.
#pragma once

#include <windows.h>

#include <string>

inline constexpr char kSleepArgument[] = "--vantro-sleep";

// This exe's own full path, as the loader knows it.
std::wstring OwnPath();

// The file name part of a path.
std::wstring FileNameOf(const std::wstring& path);

class TChild {
 public:
  TChild();
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  [[nodiscard]] bool Running() const { return info_.hProcess != nullptr; }
  [[nodiscard]] DWORD Pid() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_{};
};
