#include "os/linux/ProcNet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "os/linux/LinuxOs.h"
#include "os/linux/Parse.h"

namespace linuxos {
namespace {

// The kernel prints each 32-bit word of the address as a host-order integer
// of the raw network-order word, so reading it back and storing it in host
// order restores the raw bytes. The port is printed in host order.
struct Address {
  std::array<std::uint8_t, 16> bytes{};
  std::uint32_t rawPort = 0;
};

std::optional<Address> ParseAddress(std::string_view field, bool ipv6) {
  const std::size_t hexChars = ipv6 ? 32 : 8;
  if (field.size() != hexChars + 5 || field[hexChars] != ':') return std::nullopt;
  Address a;
  for (std::size_t w = 0; w < hexChars / 8; ++w) {
    std::uint32_t word = 0;
    if (!ParseHex(field.substr(w * 8, 8), word)) return std::nullopt;
    std::memcpy(a.bytes.data() + w * 4, &word, sizeof word);
  }
  std::uint16_t port = 0;
  if (!ParseHex(field.substr(hexChars + 1), port)) return std::nullopt;
  std::uint16_t raw = htons(port);
  a.rawPort = raw;
  return a;
}

std::uint32_t Ipv4Of(const Address& a) {
  std::uint32_t v4 = 0;
  std::memcpy(&v4, a.bytes.data(), sizeof v4);
  return v4;
}

}  // namespace

std::optional<EndpointRecord> ParseProcNetLine(std::string_view line, bool ipv6, bool tcp) {
  // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref ...
  // Asking for the field after the inode rejects a line cut inside it.
  std::array<std::string_view, 11> f{};
  for (auto& field : f) {
    field = NextField(line);
    if (field.empty()) return std::nullopt;
  }
  if (f[0].back() != ':') return std::nullopt;
  std::optional<Address> local = ParseAddress(f[1], ipv6);
  std::optional<Address> remote = ParseAddress(f[2], ipv6);
  std::uint32_t linuxState = 0;
  EndpointRecord r{};
  if (!local || !remote || f[3].size() != 2 || !ParseHex(f[3], linuxState) ||
      !ParseDecimal(f[9], r.inode))
    return std::nullopt;

  r.state = tcp ? MapTcpState(linuxState) : 0;
  r.localPort = local->rawPort;
  r.remotePort = tcp ? remote->rawPort : 0;
  if (!ipv6) {
    r.localAddr = Ipv4Of(*local);
    r.remoteAddr = tcp ? Ipv4Of(*remote) : 0;
    return r;
  }
  // These files carry no IPV6_V6ONLY flag, so every [::] socket is taken as
  // dual-stack: a v6-only listener shows here as a 0.0.0.0 row.
  std::optional<Ipv4Pair> v4 = DualStackIpv4(local->bytes, remote->bytes, false);
  if (!v4) return std::nullopt;
  r.localAddr = v4->local;
  r.remoteAddr = tcp ? v4->remote : 0;
  return r;
}

void ParseProcNet(std::string_view text, bool ipv6, bool tcp, std::vector<EndpointRecord>& out) {
  bool heading = true;
  while (!text.empty()) {
    std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (heading) {
      heading = false;
      continue;
    }
    if (std::optional<EndpointRecord> r = ParseProcNetLine(line, ipv6, tcp)) out.push_back(*r);
  }
}

bool ReadProcNet(bool tcp, std::vector<EndpointRecord>& out) {
  const std::string base = ProcRoot() + (tcp ? "/net/tcp" : "/net/udp");
  const std::optional<std::string> text = ReadWholeFile(base);
  if (!text) return false;
  // About 150 bytes a line: reserve once rather than grow per row.
  out.reserve(out.size() + text->size() / 128);
  ParseProcNet(*text, false, tcp, out);
  if (const std::optional<std::string> text6 = ReadWholeFile(base + "6")) {
    ParseProcNet(*text6, true, tcp, out);
  }
  return true;
}

std::optional<std::size_t> SockstatCounter(std::string_view text, std::string_view protocol,
                                           std::string_view field) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::string_view name = NextField(line);
    if (name.size() != protocol.size() + 1 || name.substr(0, protocol.size()) != protocol ||
        name.back() != ':') {
      continue;
    }
    for (std::string_view key = NextField(line); !key.empty(); key = NextField(line)) {
      const std::string_view value = NextField(line);
      std::size_t count = 0;
      if (key == field) return ParseDecimal(value, count) ? std::optional(count) : std::nullopt;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

ExpectedCounts ExpectedEndpoints() {
  constexpr std::size_t kLeast = 1024;
  // A count far beyond any machine is a damaged file, not a size to reserve.
  constexpr std::size_t kMost = std::size_t{1} << 20;
  const std::optional<std::string> v4 = ReadWholeFile(ProcRoot() + "/net/sockstat");
  if (!v4) return {kLeast, kLeast};
  const std::optional<std::string> v6 = ReadWholeFile(ProcRoot() + "/net/sockstat6");
  const std::string_view v6Text = v6 ? std::string_view(*v6) : std::string_view();
  const std::size_t tcp = SockstatCounter(*v4, "TCP", "inuse").value_or(0) +
                          SockstatCounter(*v4, "TCP", "tw").value_or(0) +
                          SockstatCounter(v6Text, "TCP6", "inuse").value_or(0);
  const std::size_t udp = SockstatCounter(*v4, "UDP", "inuse").value_or(0) +
                          SockstatCounter(v6Text, "UDP6", "inuse").value_or(0);
  return {std::clamp(tcp, kLeast, kMost), std::clamp(udp, kLeast, kMost)};
}

}  // namespace linuxos
