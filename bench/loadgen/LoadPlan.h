// How many endpoints of each kind the load holds, how they are spread over
// the owning processes, and the loopback addresses and ports they use.
// Pure arithmetic, so the mix and the address layout can be tested alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace loadgen {

// Every endpoint of the load has a local address 127.B.p.h, where B is the
// load's block (kLoadOctet unless asked otherwise), p the owning process's
// index and h a host number in 1..kHostsPerProcess: the benchmark
// recognises the load's rows by that prefix, and loads in other blocks
// (the tests') do not collide with it.
inline constexpr std::uint8_t kLoadOctet = 77;
inline constexpr std::uint32_t kHostsPerProcess = 254;
// Listeners and UDP sockets use fixed ports below the ephemeral range;
// clients take a kernel-chosen ephemeral port per 4-tuple.
inline constexpr std::uint16_t kListenPortBase = 20000;
inline constexpr std::uint16_t kUdpPortBase = 26000;

inline constexpr std::uint64_t kMaxEndpoints = 1'000'000;
inline constexpr std::uint32_t kMaxProcesses = 250;
inline constexpr std::uint32_t kMaxSeconds = 24 * 3600;

// The endpoints one process owns. Each pair is two endpoints: the client
// and the side its listener accepted.
struct ProcessShare {
  std::uint32_t Listeners = 0;
  std::uint32_t Pairs = 0;
  std::uint32_t Udp = 0;

  [[nodiscard]] std::uint64_t Endpoints() const { return Listeners + 2ull * Pairs + Udp; }
  // Descriptors the share needs: one per endpoint.
  [[nodiscard]] std::uint64_t Descriptors() const { return Endpoints(); }
};

struct LoadPlan {
  std::vector<ProcessShare> Processes;

  [[nodiscard]] std::uint64_t Endpoints() const;
};

// About 10% listeners, 70% in established pairs and 20% UDP, exactly
// `endpoints` in all, over `processes` processes or more when one process
// may hold at most `descriptorsPerProcess` descriptors. Empty when the
// request is out of bounds or cannot fit in kMaxProcesses.
std::optional<LoadPlan> MakePlan(std::uint64_t endpoints, std::uint32_t processes,
                                 std::uint64_t descriptorsPerProcess);

// IPv4 addresses in host byte order.
std::uint32_t LoadAddress(std::uint8_t block, std::uint32_t process, std::uint32_t index);
std::uint16_t ListenPort(std::uint32_t index);
std::uint16_t UdpPort(std::uint32_t index);

// Whether an address (host byte order) belongs to the load's block.
bool IsLoadAddress(std::uint32_t address, std::uint8_t block = kLoadOctet);

// A decimal argument with no sign or trailing characters.
std::optional<std::uint64_t> ParseCount(std::string_view text);

}  // namespace loadgen
