#include "loadgen/LoadPlan.h"

#include <algorithm>
#include <charconv>

namespace loadgen {

namespace {

// Splits `total` as evenly as possible; the first shares take the remainder.
std::uint32_t Portion(std::uint64_t total, std::uint32_t parts, std::uint32_t index) {
  const std::uint64_t base = total / parts;
  return static_cast<std::uint32_t>(base + (index < total % parts ? 1 : 0));
}

}  // namespace

std::uint64_t LoadPlan::Endpoints() const {
  std::uint64_t sum = 0;
  for (const ProcessShare& share : Processes) sum += share.Endpoints();
  return sum;
}

std::optional<LoadPlan> MakePlan(std::uint64_t endpoints, std::uint32_t processes,
                                 std::uint64_t descriptorsPerProcess) {
  if (endpoints == 0 || endpoints > kMaxEndpoints) return std::nullopt;
  if (processes == 0 || processes > kMaxProcesses || descriptorsPerProcess < 2) return std::nullopt;

  std::uint64_t listeners = endpoints / 10;
  std::uint64_t udp = endpoints / 5;
  // Pairs need a listener in their own process to accept them.
  if (listeners == 0 && endpoints - udp >= 2) listeners = 1;
  std::uint64_t rest = endpoints - listeners - udp;
  const std::uint64_t pairs = rest / 2;
  udp += rest % 2;

  // More processes when one cannot hold its share; never more processes
  // than listeners, so every process that holds pairs has a listener and
  // no process is left empty.
  const std::uint64_t needed = (endpoints + descriptorsPerProcess - 1) / descriptorsPerProcess;
  std::uint64_t count = std::max<std::uint64_t>(processes, needed);
  count = std::min<std::uint64_t>(count, std::max<std::uint64_t>(listeners, 1));
  if (count > kMaxProcesses || count < needed) return std::nullopt;

  LoadPlan plan;
  const auto parts = static_cast<std::uint32_t>(count);
  for (std::uint32_t p = 0; p < parts; ++p) {
    ProcessShare share;
    share.Listeners = Portion(listeners, parts, p);
    share.Pairs = Portion(pairs, parts, p);
    share.Udp = Portion(udp, parts, p);
    if (share.Descriptors() > descriptorsPerProcess) return std::nullopt;
    plan.Processes.push_back(share);
  }
  return plan;
}

std::uint32_t LoadAddress(std::uint8_t block, std::uint32_t process, std::uint32_t index) {
  const std::uint32_t host = 1 + index % kHostsPerProcess;
  return (127u << 24) | (std::uint32_t{block} << 16) | ((process & 0xFFu) << 8) | host;
}

std::uint16_t ListenPort(std::uint32_t index) {
  return static_cast<std::uint16_t>(kListenPortBase + index / kHostsPerProcess);
}

std::uint16_t UdpPort(std::uint32_t index) {
  return static_cast<std::uint16_t>(kUdpPortBase + index / kHostsPerProcess);
}

bool IsLoadAddress(std::uint32_t address, std::uint8_t block) {
  return (address >> 16) == ((127u << 8) | block);
}

std::optional<std::uint64_t> ParseCount(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

}  // namespace loadgen
