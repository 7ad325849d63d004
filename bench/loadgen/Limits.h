// The descriptor limit the load may use in each of its processes.
#pragma once

#include <cstdint>

namespace loadgen {

// Raises the soft descriptor limit to the hard one; as root, first tries to
// raise both to the kernel's per-process maximum (fs.nr_open). Returns the
// soft limit now in force. Children inherit it.
std::uint64_t RaiseDescriptorLimit();

// Descriptors a process keeps for itself besides its sockets (stdio, pipes).
inline constexpr std::uint64_t kReservedDescriptors = 32;

}  // namespace loadgen
