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

struct PairedTiming {
  double FirstMs = 0;  // medians of each side
  double SecondMs = 0;
  double Ratio = 0;  // median of second / first over the pairs
};

// Runs `first` and `second` `runs` times each, one after the other, in
// alternating order, so a busy machine slows both sides of a pair alike.
// Neither is warmed up here.
PairedTiming TimePaired(std::size_t runs, const std::function<void()>& first,
                        const std::function<void()>& second);

// Resident set size now and its peak since start or the last reset, in KiB
// (VmRSS and VmHWM of /proc/self/status).
std::optional<std::size_t> ResidentKiB();
std::optional<std::size_t> PeakResidentKiB();
// Restarts the peak at the present size; false where the kernel refuses.
bool ResetPeakResident();

}  // namespace bench
