// Loopback sockets owned by a test, and the endpoint tables read through the
// os:: functions, for the Linux table tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "os/OsApi.h"
#include "os/linux/UniqueFd.h"

namespace tablestest {

using linuxos::UniqueFd;

inline std::uint32_t RawPort(std::uint16_t port) { return htons(port); }
inline std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// The port the kernel gave a bound socket (host order), 0 on failure.
inline std::uint16_t LocalPort(const UniqueFd& fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

inline sockaddr_in Ipv4Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Bound to 127.0.0.1 on a kernel-chosen port; a TCP one also listens.
inline UniqueFd BoundIpv4(int type) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  sockaddr_in a = Ipv4Loopback(0);
  if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  if (type == SOCK_STREAM && ::listen(fd.Get(), 16) != 0) return {};
  return fd;
}

// Bound to [::] with IPV6_V6ONLY as given; a TCP one also listens.
inline UniqueFd BoundIpv6Any(int type, bool v6only) {
  UniqueFd fd(::socket(AF_INET6, type | SOCK_CLOEXEC, 0));
  int flag = v6only ? 1 : 0;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_any;
  if (!fd.Valid() || ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &flag, sizeof flag) != 0 ||
      ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return {};
  if (type == SOCK_STREAM && ::listen(fd.Get(), 16) != 0) return {};
  return fd;
}

inline UniqueFd ConnectIpv4(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a = Ipv4Loopback(port);
  if (!fd.Valid() || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  return fd;
}

inline UniqueFd Accept(const UniqueFd& listener) {
  return UniqueFd(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

// Reads a whole table the way the core does: size call, then fill.
inline std::optional<std::vector<os::MibTcpRowOwnerPid>> ReadTcpTable() {
  os::DWORD size = 0;
  os::GetExtendedTcpTable(nullptr, &size, 0, os::kAfInet, os::kTcpTableOwnerPidAll, 0);
  std::vector<std::uint32_t> block((size + 3) / 4 + 1);
  if (os::GetExtendedTcpTable(block.data(), &size, 0, os::kAfInet, os::kTcpTableOwnerPidAll, 0) !=
      os::kNoError)
    return std::nullopt;
  const auto* table = reinterpret_cast<const os::MibTcpTableOwnerPid*>(block.data());
  return std::vector<os::MibTcpRowOwnerPid>(table->table, table->table + table->dwNumEntries);
}

inline std::optional<std::vector<os::MibUdpRowOwnerPid>> ReadUdpTable() {
  os::DWORD size = 0;
  os::GetExtendedUdpTable(nullptr, &size, 0, os::kAfInet, os::kUdpTableOwnerPid, 0);
  std::vector<std::uint32_t> block((size + 3) / 4 + 1);
  if (os::GetExtendedUdpTable(block.data(), &size, 0, os::kAfInet, os::kUdpTableOwnerPid, 0) !=
      os::kNoError)
    return std::nullopt;
  const auto* table = reinterpret_cast<const os::MibUdpTableOwnerPid*>(block.data());
  return std::vector<os::MibUdpRowOwnerPid>(table->table, table->table + table->dwNumEntries);
}

}  // namespace tablestest
