/*
 * Makes loopback TCP and UDP sockets on ports the system picks, and reads those ports back.
 * Binding to port 0 leaves the choice to the system, so Connect has to ask PortOf where the
 * listener ended up. A socket is handed out only after Touch has queried it; on failure the caller
 * gets an invalid socket or nullopt, and the TSocket destructors close what was already opened.
 * Winsock must be started first, or socket() fails.
 */
#include "os/windows/Sockets.h"

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Wine keeps a socket's descriptor in its server until the process itself
// needs it, and names no owner before that. Queries answered by the server
// (getsockname, SO_RCVBUF) do not count; an IP_TTL query is done on the
// process's own descriptor.
void Touch(const TSocket& socket) {
  int ttl = 0;
  int length = sizeof(ttl);
  getsockopt(socket.Get(), IPPROTO_IP, IP_TTL, reinterpret_cast<char*>(&ttl), &length);
}

}  // namespace

std::uint16_t PortOf(const TSocket& socket, bool peer) {
  sockaddr_in address{};
  int length = sizeof(address);
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  const int result =
      peer ? getpeername(socket.Get(), raw, &length) : getsockname(socket.Get(), raw, &length);
  return result == 0 ? ntohs(address.sin_port) : 0;
}

TSocket Listen() {
  TSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  const sockaddr_in address = Loopback(0);
  // The tests run left to right and stop at the first failure, so bind and listen are never tried
  // on an invalid socket.
  if (!listener.Valid() ||
      bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener.Get(), 4) != 0) {
    return TSocket();
  }
  Touch(listener);
  return listener;
}

std::optional<TPair> Connect(const TSocket& listener) {
  TPair pair{TSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)), TSocket()};
  const sockaddr_in address = Loopback(PortOf(listener));
  if (!pair.Client.Valid() ||
      connect(pair.Client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) !=
          0) {
    return std::nullopt;
  }
  // The listener's backlog lets connect finish before anyone accepts, which is why one thread can
  // make both ends in this order.
  pair.Server = TSocket(accept(listener.Get(), nullptr, nullptr));
  if (!pair.Server.Valid()) return std::nullopt;
  Touch(pair.Client);
  Touch(pair.Server);
  return pair;
}

TSocket BindUdp() {
  TSocket udp(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  const sockaddr_in address = Loopback(0);
  if (!udp.Valid() ||
      bind(udp.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return TSocket();
  }
  Touch(udp);
  return udp;
}

bool RunningOnWine() {
  // GetModuleHandleW adds no reference, so there is nothing to free. Wine's ntdll exports
  // wine_get_version; the Windows one does not.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
