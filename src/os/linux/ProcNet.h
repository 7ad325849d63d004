// The /proc/net/{tcp,tcp6,udp,udp6} reader, used where the socket-diagnostics
// dump cannot be had. The parsers are pure functions over the file text; a
// malformed or truncated line is skipped and adds no record.
#pragma once

#include <cstddef>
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

// A counter of <ProcRoot>/net/sockstat (or sockstat6): `field` of the line
// `protocol`, as in "TCP: inuse 12 orphan 0 tw 3" -> ("TCP", "tw") = 3.
// Nothing when the line or the field is missing or not a number.
std::optional<std::size_t> SockstatCounter(std::string_view text, std::string_view protocol,
                                           std::string_view field);

// How many records each table read is likely to give: the kernel's counts
// of sockets in use (both families; TIME_WAIT too for TCP), at least 1024.
// A read reserves that much up front instead of copying a big table each
// time it outgrows its room; room reserved and never filled is never
// touched, so a count too high costs nothing.
struct ExpectedCounts {
  std::size_t tcp;
  std::size_t udp;
};
ExpectedCounts ExpectedEndpoints();

}  // namespace linuxos
