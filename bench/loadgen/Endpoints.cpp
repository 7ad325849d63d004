#include "loadgen/Endpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace loadgen {

namespace {

// How long an accept may wait for a connection loopback has already made.
constexpr int kAcceptTimeoutMs = 5000;

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

BuildResult Failure(const char* step) {
  const int error = errno;
  return {false, std::string(step) + ": " + std::strerror(error)};
}

bool SetInt(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Closing with a reset leaves no TIME_WAIT behind, so the next load on the
// same addresses starts from a clean table.
bool SetResetOnClose(int fd) {
  const linger lingerOff{1, 0};
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lingerOff, sizeof lingerOff) == 0;
}

bool Bind(int fd, std::uint32_t address, std::uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

BuildResult MakeListener(std::uint32_t address, std::uint16_t port, std::vector<Fd>& sockets) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return Failure("socket(listener)");
  if (!SetInt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, 1)) return Failure("SO_REUSEADDR");
  if (!Bind(fd.Get(), address, port)) return Failure("bind(listener)");
  if (::listen(fd.Get(), 64) != 0) return Failure("listen");
  sockets.push_back(std::move(fd));
  return {true, {}};
}

BuildResult MakePair(int listener, std::uint32_t source, std::vector<Fd>& sockets) {
  sockaddr_in target{};
  socklen_t length = sizeof target;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&target), &length) != 0) {
    return Failure("getsockname");
  }
  Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!client.Valid()) return Failure("socket(client)");
  // The port is chosen at connect time per 4-tuple, not reserved at bind,
  // so the ephemeral range is not used up by clients of one source address.
  if (!SetInt(client.Get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)) {
    return Failure("IP_BIND_ADDRESS_NO_PORT");
  }
  if (!Bind(client.Get(), source, 0)) return Failure("bind(client)");
  if (::connect(client.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return Failure("connect");
  }
  if (!SetResetOnClose(client.Get())) return Failure("SO_LINGER(client)");

  pollfd ready{listener, POLLIN, 0};
  const int polled = ::poll(&ready, 1, kAcceptTimeoutMs);
  if (polled < 0) return Failure("poll(listener)");
  if (polled == 0) {
    errno = ETIMEDOUT;
    return Failure("accept");
  }
  Fd accepted(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!accepted.Valid()) return Failure("accept");
  if (!SetResetOnClose(accepted.Get())) return Failure("SO_LINGER(accepted)");
  sockets.push_back(std::move(client));
  sockets.push_back(std::move(accepted));
  return {true, {}};
}

BuildResult MakeUdp(std::uint32_t address, std::uint16_t port, std::vector<Fd>& sockets) {
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return Failure("socket(udp)");
  if (!SetInt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, 1)) return Failure("SO_REUSEADDR(udp)");
  if (!Bind(fd.Get(), address, port)) return Failure("bind(udp)");
  sockets.push_back(std::move(fd));
  return {true, {}};
}

}  // namespace

BuildResult BuildShare(const ProcessShare& share, std::uint8_t block, std::uint32_t process,
                       std::vector<Fd>& sockets) {
  sockets.reserve(sockets.size() + share.Descriptors());
  const std::size_t firstListener = sockets.size();
  for (std::uint32_t i = 0; i < share.Listeners; ++i) {
    BuildResult made = MakeListener(LoadAddress(block, process, i), ListenPort(i), sockets);
    if (!made.Ok) return made;
  }
  if (share.Pairs > 0 && share.Listeners == 0) return {false, "pairs without a listener"};
  for (std::uint32_t j = 0; j < share.Pairs; ++j) {
    // Round robin over the listeners, and over the source addresses, so no
    // one listener's queue or one address's ports carry the whole load.
    const int listener = sockets[firstListener + j % share.Listeners].Get();
    BuildResult made = MakePair(listener, LoadAddress(block, process, j + 1), sockets);
    if (!made.Ok) return made;
  }
  for (std::uint32_t k = 0; k < share.Udp; ++k) {
    BuildResult made = MakeUdp(LoadAddress(block, process, k), UdpPort(k), sockets);
    if (!made.Ok) return made;
  }
  return {true, {}};
}

}  // namespace loadgen
