// Loopback sockets owned by a test, closed on every path. Each one is used
// once (getsockname/getpeername) right away: Wine names a socket's owning
// process only after the process has touched the descriptor.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <optional>
#include <utility>

class TWinsock {
 public:
  TWinsock() { ok_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~TWinsock() {
    if (ok_) WSACleanup();
  }
  TWinsock(const TWinsock&) = delete;
  TWinsock& operator=(const TWinsock&) = delete;
  [[nodiscard]] bool Ok() const { return ok_; }

 private:
  WSADATA data_{};
  bool ok_ = false;
};

class TSocket {
 public:
  TSocket() = default;
  explicit TSocket(SOCKET s) : s_(s) {}
  ~TSocket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  TSocket(TSocket&& other) noexcept : s_(other.s_) { other.s_ = INVALID_SOCKET; }
  TSocket& operator=(TSocket&& other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;

  [[nodiscard]] SOCKET Get() const { return s_; }
  [[nodiscard]] bool Valid() const { return s_ != INVALID_SOCKET; }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

// Host-order port of the socket's local (or, with peer, remote) end; 0 on failure.
std::uint16_t PortOf(const TSocket& socket, bool peer = false);

// A listener on 127.0.0.1 with a port the system chose.
TSocket Listen();
// A connected pair: the client end and the end the listener accepted.
struct TPair {
  TSocket Client;
  TSocket Server;
};
std::optional<TPair> Connect(const TSocket& listener);
// Wine 8 names no owner for an accepted socket, whatever the process does
// with it; the tests that check that end say so rather than skip it.
bool RunningOnWine();

// A UDP socket bound to 127.0.0.1 with a port the system chose.
TSocket BindUdp();
