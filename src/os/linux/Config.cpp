/*
 * Holds process-wide settings: the proc root, a clock offset and one fault per operation. Each
 * sits in a function-local static, so it exists before its first use. The root has no lock and
 * must be set before other threads read it.
 */
#include <array>
#include <atomic>

#include "os/linux/LinuxOs.h"

namespace linuxos {
namespace {

std::string& ProcRootValue() {
  static std::string root = "/proc";
  return root;
}

std::atomic<long long>& ClockAhead() {
  static std::atomic<long long> seconds{0};
  return seconds;
}

std::array<std::atomic<Fault>, static_cast<std::size_t>(Op::Count)>& Faults() {
  // Op::Count must stay the last enumerator, since it sizes the array that every Op indexes.
  static std::array<std::atomic<Fault>, static_cast<std::size_t>(Op::Count)> faults{};
  return faults;
}

}  // namespace

void SetProcRoot(std::string root) { ProcRootValue() = std::move(root); }
const std::string& ProcRoot() { return ProcRootValue(); }

void SetStampClockAhead(long long seconds) { ClockAhead() = seconds; }
long long StampClockAhead() { return ClockAhead().load(std::memory_order_relaxed); }

void SetFault(Op op, Fault fault) { Faults()[static_cast<std::size_t>(op)] = fault; }
Fault FaultOf(Op op) {
  return Faults()[static_cast<std::size_t>(op)].load(std::memory_order_relaxed);
}
bool Failing(Op op) { return FaultOf(op) != Fault::None; }

void ClearFaults() {
  for (auto& f : Faults()) f = Fault::None;
}

}  // namespace linuxos
