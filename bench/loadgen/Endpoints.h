// Creates one process's share of the load on loopback: listeners, connected
// pairs (client and accepted side) and bound UDP sockets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loadgen/Fd.h"
#include "loadgen/LoadPlan.h"

namespace loadgen {

struct BuildResult {
  bool Ok = false;
  std::string Error;  // the failed step and its errno text when !Ok
};

// Appends every socket of `share` (owned by process number `process`) to
// `sockets`, in the load's address block `block`. Stops at the first
// failure; what was made stays in `sockets`.
BuildResult BuildShare(const ProcessShare& share, std::uint8_t block, std::uint32_t process,
                       std::vector<Fd>& sockets);

}  // namespace loadgen
