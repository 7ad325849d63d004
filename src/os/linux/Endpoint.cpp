#include "os/linux/Endpoint.h"

#include <algorithm>
#include <cstring>

namespace linuxos {

std::uint32_t MapTcpState(std::uint32_t linuxState) {
  // Index: Linux state 0..12. 0 and anything unknown (BOUND_INACTIVE) are CLOSED.
  static constexpr std::array<std::uint32_t, 13> kMib{1, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9, 4};
  return linuxState < kMib.size() ? kMib[linuxState] : 1;
}

namespace {

bool IsUnspecified(const std::array<std::uint8_t, 16>& a) {
  return std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == 0; });
}

std::optional<std::uint32_t> MappedIpv4(const std::array<std::uint8_t, 16>& a) {
  if (!std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t b) { return b == 0; }) ||
      a[10] != 0xff || a[11] != 0xff)
    return std::nullopt;
  std::uint32_t v4 = 0;
  std::memcpy(&v4, a.data() + 12, sizeof v4);  // keeps network byte order
  return v4;
}

// A remote end an IPv4 row can show: none yet (0) or an IPv4-mapped peer.
std::optional<std::uint32_t> RemoteIpv4(const std::array<std::uint8_t, 16>& remote) {
  if (IsUnspecified(remote)) return 0;
  return MappedIpv4(remote);
}

}  // namespace

std::optional<Ipv4Pair> DualStackIpv4(const std::array<std::uint8_t, 16>& local,
                                      const std::array<std::uint8_t, 16>& remote, bool v6only) {
  if (v6only) return std::nullopt;
  std::optional<std::uint32_t> localV4 = IsUnspecified(local) ? 0 : MappedIpv4(local);
  if (!localV4) return std::nullopt;
  std::optional<std::uint32_t> remoteV4 = RemoteIpv4(remote);
  if (!remoteV4) return std::nullopt;
  return Ipv4Pair{*localV4, *remoteV4};
}

}  // namespace linuxos
