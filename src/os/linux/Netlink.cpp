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
#include "os/linux/LinuxOs.h"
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

bool Send(int fd, const void* message, std::size_t size) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent =
        ::sendto(fd, message, size, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

constexpr std::uint16_t kDumpFlags = NLM_F_REQUEST | NLM_F_DUMP;
constexpr std::uint32_t kEveryState = ~0u;  // listeners and TIME_WAIT included

// The sockets of one family and protocol.
bool SendFamilyRequest(int fd, int family, int protocol, std::uint32_t seq) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header = {sizeof message, SOCK_DIAG_BY_FAMILY, kDumpFlags, seq, 0};
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = static_cast<std::uint8_t>(protocol);
  message.request.idiag_states = kEveryState;
  return Send(fd, &message, sizeof message);
}

// Every TCP socket of both families. The kernel walks its TCP tables once
// per request whatever family is asked, so one request for both instead of
// one per family saves a whole walk: a third of the dump's time on a busy
// machine. This older request exists for TCP only.
bool SendBothFamiliesTcpRequest(int fd, std::uint32_t seq) {
  struct {
    nlmsghdr header;
    inet_diag_req request;
  } message{};
  message.header = {sizeof message, TCPDIAG_GETSOCK, kDumpFlags, seq, 0};
  message.request.idiag_family = AF_UNSPEC;
  message.request.idiag_states = kEveryState;
  return Send(fd, &message, sizeof message);
}

// Refused: the kernel answered with an error message. Failed: the request
// could not be made or the answer stopped coming.
enum class Dump { Done, Refused, Failed };

Dump ReceiveDump(int fd, bool tcp, std::uint32_t seq, std::byte* buffer,
                 std::vector<EndpointRecord>& out) {
  for (;;) {
    ssize_t got = ::recv(fd, buffer, kRecvBytes, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Dump::Failed;
    switch (ParseInetDiag(std::span<const std::byte>(buffer, static_cast<std::size_t>(got)), tcp,
                          seq, out)) {
      case DumpStatus::Done:
        return Dump::Done;
      case DumpStatus::Error:
        return Dump::Refused;
      case DumpStatus::More:
        break;
    }
  }
}

bool DumpByFamily(int protocol, std::vector<EndpointRecord>& out) {
  UniqueFd fd = OpenDiagSocket();
  if (!fd.Valid()) return false;
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(kRecvBytes);
  const bool tcp = protocol == IPPROTO_TCP;
  std::uint32_t seq = 1;
  for (int family : {AF_INET, AF_INET6}) {
    if (!SendFamilyRequest(fd.Get(), family, protocol, seq) ||
        ReceiveDump(fd.Get(), tcp, seq, buffer.get(), out) != Dump::Done) {
      return false;
    }
    ++seq;
  }
  return true;
}

Dump DumpTcpBothFamilies(std::vector<EndpointRecord>& out) {
  UniqueFd fd = OpenDiagSocket();
  if (!fd.Valid()) return Dump::Failed;
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(kRecvBytes);
  if (!SendBothFamiliesTcpRequest(fd.Get(), 1)) return Dump::Failed;
  return ReceiveDump(fd.Get(), true, 1, buffer.get(), out);
}

}  // namespace

bool DumpEndpoints(int protocol, std::vector<EndpointRecord>& out) {
  if (protocol == IPPROTO_TCP && !Failing(Op::NetlinkBothFamilies)) {
    const std::size_t before = out.size();
    const Dump both = DumpTcpBothFamilies(out);
    if (both != Dump::Refused) return both == Dump::Done;
    // A kernel without the older request refuses it: the families are
    // asked one by one.
    out.resize(before);
  }
  return DumpByFamily(protocol, out);
}

}  // namespace linuxos
