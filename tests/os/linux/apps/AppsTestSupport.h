// What the installed-app tests share: a temporary tree removed with
// everything in it, files written into it, and a sleeper started in a mount
// namespace of its own, set up as a sandbox or a snap's confinement would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Columns.h"
#include "tools/PlainList.h"

namespace linuxos::apps::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Writes `content` to `path`, making its directories; false on failure.
bool WriteFile(const std::string& path, const std::string& content);
bool MakeDirs(const std::string& path);
// A copy of the built sleeper at `path` (its directories made).
bool PlaceSleeper(const std::string& path);

// The port a started listener writes as its first line on `fd`, or 0 when
// the line does not come (the child failed before listening).
std::uint16_t ReadPortLine(int fd);

// A sleeper run from `exe` by a child that first enters a new mount
// namespace and runs `setup` there (binds, a chroot); killed and reaped
// when it goes. With `scope`, it is moved into that cgroup first.
class IsolatedSleeper {
 public:
  IsolatedSleeper(const std::function<bool()>& setup, const std::string& exe,
                  const std::string& scope = {});
  ~IsolatedSleeper();
  IsolatedSleeper(const IsolatedSleeper&) = delete;
  IsolatedSleeper& operator=(const IsolatedSleeper&) = delete;
  [[nodiscard]] bool Started() const { return port_ != 0; }
  [[nodiscard]] std::uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// The setup of a Flatpak-like sandbox: a tmpfs at `scratch` holding /usr
// (bound from ours, for the sleeper's libraries) and /app bound from
// `files`, made the namespace's root (pivot_root, as bubblewrap does), so
// that its exe link reads /app/... from outside too.
bool SandboxSetup(const std::string& files, const std::string& scratch);

// A cgroup directory made for a test (a leaf named like a Flatpak or snap
// scope) under the writable cgroup2 hierarchy; empty when there is none.
std::string MakeScope(const std::string& leaf);
void RemoveScope(const std::string& path);

// Column 9 of the TCP listener on 127.0.0.1:port after one refresh, or
// nothing when the row is missing.
std::optional<std::u16string> DescriptionOfListener(std::uint16_t port);
std::optional<std::u16string> ExecutableOfListener(std::uint16_t port);

std::u16string U16(const std::string& utf8);

}  // namespace linuxos::apps::testing
