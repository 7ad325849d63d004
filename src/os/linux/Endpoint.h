// One endpoint as the Linux sources give it, already in the numbering and
// byte order of the MIB rows, plus the socket inode used to find its owner.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace linuxos {

struct EndpointRecord {
  std::uint32_t state;      // MIB_TCP_STATE numbering; 0 for UDP
  std::uint32_t localAddr;  // network byte order
  std::uint32_t localPort;  // network-order port in the low 16 bits
  std::uint32_t remoteAddr;
  std::uint32_t remotePort;
  std::uint32_t pid;
  // 0 for sockets no process holds (TIME_WAIT, embryonic). Last, so the
  // record has no padding: a read of 100,000 endpoints touches less memory.
  std::uint64_t inode;
};

// Linux TCP state (include/net/tcp_states.h numbering) to MIB_TCP_STATE.
std::uint32_t MapTcpState(std::uint32_t linuxState);

// The IPv4 addresses an AF_INET6 socket serves, as the IPv4 table lists it:
// [::] unconnected is 0.0.0.0, ::ffff:a.b.c.d is a.b.c.d. Nothing for
// IPv6-only sockets and pure IPv6 endpoints. Addresses are the 16 raw bytes.
struct Ipv4Pair {
  std::uint32_t local;
  std::uint32_t remote;
};
std::optional<Ipv4Pair> DualStackIpv4(const std::array<std::uint8_t, 16>& local,
                                      const std::array<std::uint8_t, 16>& remote, bool v6only);

}  // namespace linuxos
