// /proc/net/{tcp,tcp6,udp,udp6} text: the first byte says which file it is
// (IPv6, TCP); the rest is the file. The whole-file parser and the line
// parser must agree on every line after the heading.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "os/linux/ProcNet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool ipv6 = (data[0] & 1) != 0;
  const bool tcp = (data[0] & 2) != 0;
  const std::string_view text = fuzz::AsText(data + 1, size - 1);

  std::vector<linuxos::EndpointRecord> whole;
  linuxos::ParseProcNet(text, ipv6, tcp, whole);

  std::size_t lines = 0;
  std::size_t parsed = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (lines++ == 0) continue;
    const std::optional<linuxos::EndpointRecord> r = linuxos::ParseProcNetLine(line, ipv6, tcp);
    if (!r) continue;
    fuzz::Require(parsed < whole.size());
    const linuxos::EndpointRecord& w = whole[parsed++];
    fuzz::Require(w.localAddr == r->localAddr && w.localPort == r->localPort &&
                  w.remoteAddr == r->remoteAddr && w.remotePort == r->remotePort &&
                  w.state == r->state && w.inode == r->inode);
    fuzz::Require(r->localPort <= 0xFFFF && r->remotePort <= 0xFFFF);
    fuzz::Require(tcp ? r->state >= 1 && r->state <= 12 : r->state == 0);
  }
  fuzz::Require(parsed == whole.size());
  return 0;
}
