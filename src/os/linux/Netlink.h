// The socket-diagnostics dump: every IPv4 endpoint of one protocol, those of
// AF_INET sockets and those dual-stack AF_INET6 sockets serve, in the
// kernel's order.
#pragma once

#include <vector>

#include "os/linux/Endpoint.h"

namespace linuxos {

// protocol: IPPROTO_TCP or IPPROTO_UDP. False when netlink cannot be had
// (socket, bind, send or recv fails, or the kernel answers every form of the
// request with an error);
// out may then hold a partial dump, which the caller discards.
bool DumpEndpoints(int protocol, std::vector<EndpointRecord>& out);

}  // namespace linuxos
