#include "os/linux/Netlink.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <span>

#include "os/linux/InetDiagParse.h"
#include "os/linux/UniqueFd.h"

namespace linuxos {
namespace {

// Large enough that a big dump arrives in few recv calls.
constexpr std::size_t kRecvBytes = std::size_t{1} << 20;

UniqueFd OpenDiagSocket() {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd.Valid()) return fd;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return {};
  // A dump that stalls must not stall the window: after this long without
  // data the read fails and the /proc/net files are read instead.
  const timeval timeout{5, 0};
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

bool SendRequest(int fd, int family, int protocol, std::uint32_t seq) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = seq;
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = static_cast<std::uint8_t>(protocol);
  message.request.idiag_states = ~0u;  // every state, listeners and TIME_WAIT included

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                    sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof message);
}

bool ReceiveDump(int fd, bool tcp, std::uint32_t seq, std::byte* buffer,
                 std::vector<EndpointRecord>& out) {
  for (;;) {
    ssize_t got = ::recv(fd, buffer, kRecvBytes, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    switch (ParseInetDiag(std::span<const std::byte>(buffer, static_cast<std::size_t>(got)), tcp,
                          seq, out)) {
      case DumpStatus::Done:
        return true;
      case DumpStatus::Error:
        return false;
      case DumpStatus::More:
        break;
    }
  }
}

}  // namespace

bool DumpEndpoints(int protocol, std::vector<EndpointRecord>& out) {
  UniqueFd fd = OpenDiagSocket();
  if (!fd.Valid()) return false;
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(kRecvBytes);
  const bool tcp = protocol == IPPROTO_TCP;
  std::uint32_t seq = 1;
  for (int family : {AF_INET, AF_INET6}) {
    if (!SendRequest(fd.Get(), family, protocol, seq)) return false;
    if (!ReceiveDump(fd.Get(), tcp, seq, buffer.get(), out)) return false;
    ++seq;
  }
  return true;
}

}  // namespace linuxos
