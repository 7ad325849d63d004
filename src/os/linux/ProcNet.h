// The /proc/net/{tcp,tcp6,udp,udp6} reader, used where the socket-diagnostics
// dump cannot be had. The parsers are pure functions over the file text; a
// malformed or truncated line is skipped and adds no record.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "os/linux/Endpoint.h"

namespace linuxos {

// One table line (not the heading). ipv6: the line is from tcp6/udp6.
std::optional<EndpointRecord> ParseProcNetLine(std::string_view line, bool ipv6, bool tcp);

// A whole file: the heading line is skipped, every other line parsed.
void ParseProcNet(std::string_view text, bool ipv6, bool tcp, std::vector<EndpointRecord>& out);

// Reads <ProcRoot>/net/tcp then tcp6 (or udp, udp6). False when the IPv4 file
// cannot be read; a missing IPv6 file (kernel without IPv6) adds nothing.
bool ReadProcNet(bool tcp, std::vector<EndpointRecord>& out);

}  // namespace linuxos
