// Timing and memory figures of the running process.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace bench {

struct Timing {
  double FirstMs = 0;   // the warm-up run, which pays for anything built once
  double MedianMs = 0;  // of the runs after it
};

// Runs `work` once to warm up, then `runs` times.
Timing Time(std::size_t runs, const std::function<void()>& work);

// Resident set size now and its peak since start or the last reset, in KiB
// (VmRSS and VmHWM of /proc/self/status).
std::optional<std::size_t> ResidentKiB();
std::optional<std::size_t> PeakResidentKiB();
// Restarts the peak at the present size; false where the kernel refuses.
bool ResetPeakResident();

}  // namespace bench
