// Socket-diagnostics dump replies as the kernel would send them, and as it
// must never be trusted to: lengths that lie, attributes cut short, unknown
// families. The first byte picks TCP or UDP and the sequence number.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FuzzSupport.h"
#include "os/linux/InetDiagParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool tcp = (data[0] & 1) != 0;
  const std::uint32_t seq = 1u + ((data[0] >> 1) & 3u);
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data + 1), size - 1);
  std::vector<linuxos::EndpointRecord> out;
  const linuxos::DumpStatus status = linuxos::ParseInetDiag(bytes, tcp, seq, out);
  fuzz::Require(status == linuxos::DumpStatus::More || status == linuxos::DumpStatus::Done ||
                status == linuxos::DumpStatus::Error);
  // Each record needs at least a netlink header and a socket message.
  fuzz::Require(out.size() <= bytes.size() / 16);
  for (const linuxos::EndpointRecord& r : out) {
    fuzz::Require(r.localPort <= 0xFFFF && r.remotePort <= 0xFFFF);
    if (tcp) {
      fuzz::Require(r.state >= 1 && r.state <= 12);
    } else {
      fuzz::Require(r.state == 0 && r.remoteAddr == 0 && r.remotePort == 0);
    }
  }
  return 0;
}
