// A machine of the fake layer with many endpoints over a few hundred
// processes, each with a path and version information.
#pragma once

#include <cstddef>

namespace benchwin {

// Replaces the fake machine's contents: `rows` endpoints (nine in ten TCP)
// owned by `processes` processes.
void LoadFakeMachine(std::size_t rows, std::size_t processes);

}  // namespace benchwin
