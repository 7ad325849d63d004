// Helpers of the robustness tests: a sleeper process started from any path,
// the row a refresh gives for a given listening port, and descriptor counts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "text/Utf.h"
#include "tools/PlainList.h"

namespace linuxos::testing {

// A running vantro-test-sleeper, killed and reaped when it goes.
class Sleeper {
 public:
  // Starts `path` (a copy of the sleeper) with extra arguments; Started()
  // is false when it did not come up with a port.
  explicit Sleeper(const std::string& path, const std::vector<std::string>& args = {});
  ~Sleeper();
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  [[nodiscard]] bool Started() const { return port_ != 0; }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] std::uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Path of the built sleeper binary.
std::string SleeperBinary();

// Copies a file keeping it executable; false on any failure.
bool CopyExecutable(const std::string& from, const std::string& to);

// One refresh; the TCP LISTENING row on 127.0.0.1:port, if any.
std::optional<PlainList::Row> ListenerRow(const PlainList& list, std::uint16_t port);
std::optional<PlainList::Row> RefreshAndFind(std::uint16_t port);

// A text's UTF-16 units from ASCII/UTF-8 written in the test, without going
// through the decoder under test: each byte becomes one unit.
std::u16string Widen(const std::string& ascii);

using text::IsValidUtf16;

// Runs `check` in a forked child, as uid 65534 when `asNobody`, killed by
// SIGALRM after `seconds`, and gives what it returned ("" for all well).
// A child that did not finish in time or could not drop its rights says so
// in the text, so a hang or a refusal fails the test instead of stalling it.
std::string RunInChild(const std::function<std::string()>& check, bool asNobody, unsigned seconds);

}  // namespace linuxos::testing
