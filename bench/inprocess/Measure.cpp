/*
 * Times callables on the steady clock and reads the process's own memory figures from procfs. Both
 * timing functions collect one sample per run and reduce the samples to a median, so a few slow
 * runs barely move the result. The memory side keeps no state here: the peak lives in the kernel,
 * so a caller resets it before the work and reads it afterwards.
 */
#include "inprocess/Measure.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

namespace {

// The key carries its colon, so it matches a whole field name; a line such as "VmRSS:    1234 kB"
// gives 1234. Empty when the field is missing or has no number.
std::optional<std::size_t> StatusKiB(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!std::string_view(line).starts_with(key)) continue;
    const auto digits = line.find_first_of("0123456789");
    if (digits == std::string::npos) return std::nullopt;
    std::size_t value = 0;
    const auto [ptr, ec] = std::from_chars(line.data() + digits, line.data() + line.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

namespace {

// Takes a copy because sorting would otherwise reorder the caller's samples; {1, 2, 4, 10} gives
// 3.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double TimeMs(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return MsSince(start);
}

}  // namespace

PairedTiming TimePaired(std::size_t runs, const std::function<void()>& first,
                        const std::function<void()>& second) {
  std::vector<double> firsts;
  std::vector<double> seconds;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < runs; ++i) {
    double a = 0;
    double b = 0;
    if (i % 2 == 0) {
      a = TimeMs(first);
      b = TimeMs(second);
    } else {
      b = TimeMs(second);
      a = TimeMs(first);
    }
    firsts.push_back(a);
    seconds.push_back(b);
    // The ratio is taken within each pair: (1,2), (2,2), (4,12) give 2, 1, 3, median 2, though
    // both sides' medians are 2. A zero time is skipped, as it cannot divide.
    if (a > 0) ratios.push_back(b / a);
  }
  return {Median(firsts), Median(seconds), Median(ratios)};
}

Timing Time(std::size_t runs, const std::function<void()>& work) {
  Timing timing;
  const auto first = std::chrono::steady_clock::now();
  work();
  timing.FirstMs = MsSince(first);
  std::vector<double> times;
  for (std::size_t i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(MsSince(start));
  }
  // With zero runs only the warm-up is reported and MedianMs stays 0.
  if (times.empty()) return timing;
  std::sort(times.begin(), times.end());
  const std::size_t mid = times.size() / 2;
  timing.MedianMs = times.size() % 2 != 0 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
  return timing;
}

std::optional<std::size_t> ResidentKiB() { return StatusKiB("VmRSS:"); }
std::optional<std::size_t> PeakResidentKiB() { return StatusKiB("VmHWM:"); }

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The stream buffers the write, so a kernel refusal shows in its state only after this flush.
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace bench
