// Pure parser of socket-diagnostics dump replies: netlink message bytes in,
// IPv4 endpoint records out. Never reads outside the span; a malformed
// message is skipped and adds no record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "os/linux/Endpoint.h"

namespace linuxos {

enum class DumpStatus { More, Done, Error };

// Parses one received buffer of messages. tcp: map states (UDP rows get 0).
// Only messages with sequence number seq are taken. Done at NLMSG_DONE,
// Error at NLMSG_ERROR, More when the dump continues in a later buffer.
DumpStatus ParseInetDiag(std::span<const std::byte> bytes, bool tcp, std::uint32_t seq,
                         std::vector<EndpointRecord>& out);

}  // namespace linuxos
