/*
 * Walks a received buffer of netlink messages and turns the sockets in it into IPv4 endpoint
 * records. ParseInetDiag steps from header to header and hands each socket answer with the wanted
 * sequence number to ParseSocket, which appends at most one record. An IPv6 socket passes through
 * ReadV6Only and DualStackIpv4 first and is dropped unless they yield an IPv4 pair. Headers are
 * copied out with memcpy because the byte span promises no alignment.
 */
#include "os/linux/InetDiagParse.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <optional>

namespace linuxos {
namespace {

// Rounds up to a multiple of 4, the netlink alignment: 5 gives 8, and 8 stays 8.
constexpr std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The IPV6_V6ONLY flag from the attributes: nullopt if an attribute is
// malformed, false when the kernel did not report it.
std::optional<bool> ReadV6Only(std::span<const std::byte> attrs) {
  bool v6only = false;
  while (attrs.size() >= sizeof(rtattr)) {
    rtattr a{};
    std::memcpy(&a, attrs.data(), sizeof a);
    // A length of 0 would advance by nothing and loop forever; one past the end would read outside
    // the span.
    if (a.rta_len < sizeof(rtattr) || a.rta_len > attrs.size()) return std::nullopt;
    if ((a.rta_type & NLA_TYPE_MASK) == INET_DIAG_SKV6ONLY) {
      if (a.rta_len < sizeof(rtattr) + 1) return std::nullopt;
      v6only = std::to_integer<std::uint8_t>(attrs[sizeof(rtattr)]) != 0;
    }
    // The last attribute may lack its padding: with 5 bytes left and a length of 5, the step is 5,
    // not 8.
    attrs = attrs.subspan(std::min(Align4(a.rta_len), attrs.size()));
  }
  return v6only;
}

std::array<std::uint8_t, 16> Bytes16(const __be32 (&words)[4]) {
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), words, bytes.size());
  return bytes;
}

void ParseSocket(std::span<const std::byte> payload, bool tcp, std::vector<EndpointRecord>& out) {
  inet_diag_msg msg{};
  if (payload.size() < sizeof msg) return;
  std::memcpy(&msg, payload.data(), sizeof msg);

  EndpointRecord r{};
  r.state = tcp ? MapTcpState(msg.idiag_state) : 0;
  r.localPort = msg.id.idiag_sport;  // stays in network byte order
  // A UDP row keeps 0 for its remote port and address, whatever the kernel sent.
  r.remotePort = tcp ? msg.id.idiag_dport : 0;
  r.inode = msg.idiag_inode;
  if (msg.idiag_family == AF_INET) {
    r.localAddr = msg.id.idiag_src[0];
    r.remoteAddr = tcp ? msg.id.idiag_dst[0] : 0;
  } else if (msg.idiag_family == AF_INET6) {
    std::optional<bool> v6only =
        ReadV6Only(payload.subspan(std::min(Align4(sizeof msg), payload.size())));
    if (!v6only) return;
    std::optional<Ipv4Pair> v4 =
        DualStackIpv4(Bytes16(msg.id.idiag_src), Bytes16(msg.id.idiag_dst), *v6only);
    if (!v4) return;
    r.localAddr = v4->local;
    r.remoteAddr = tcp ? v4->remote : 0;
  } else {
    return;
  }
  out.push_back(r);
}

}  // namespace

DumpStatus ParseInetDiag(std::span<const std::byte> bytes, bool tcp, std::uint32_t seq,
                         std::vector<EndpointRecord>& out) {
  while (bytes.size() >= sizeof(nlmsghdr)) {
    nlmsghdr h{};
    std::memcpy(&h, bytes.data(), sizeof h);
    // A length we cannot trust leaves no way to find the next message.
    if (h.nlmsg_len < sizeof h || h.nlmsg_len > bytes.size()) return DumpStatus::More;
    // Messages with another sequence number are stepped over, even an end or an error.
    if (h.nlmsg_seq == seq) {
      if (h.nlmsg_type == NLMSG_DONE) return DumpStatus::Done;
      if (h.nlmsg_type == NLMSG_ERROR) return DumpStatus::Error;
      // The older TCP request's answers carry its type; their layout is the same.
      if (h.nlmsg_type == SOCK_DIAG_BY_FAMILY || h.nlmsg_type == TCPDIAG_GETSOCK)
        ParseSocket(bytes.subspan(sizeof h, h.nlmsg_len - sizeof h), tcp, out);
    }
    bytes = bytes.subspan(std::min(Align4(h.nlmsg_len), bytes.size()));
  }
  return DumpStatus::More;
}

}  // namespace linuxos
