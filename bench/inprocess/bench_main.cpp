// vantro-bench: the refresh measured inside one process, on whatever the
// machine holds (under `make bench`, the load of vantro-loadgen).
//   vantro-bench times RUNS     medians of the table read, the refresh into
//                               a list that keeps nothing, into the list
//                               model (run in pairs with the former, and the
//                               median of the pairs' ratios), the user's
//                               place carried across alone, and the refresh
//                               into the window
//   vantro-bench memory TARGET  peak resident size above idle of one refresh
//                               into `null` or `model`, in a fresh process
// Prints "key value" lines for scripts/bench.sh.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/EnumerateConnections.h"
#include "core/Refresh.h"
#include "inprocess/Measure.h"
#include "inprocess/ModelTarget.h"
#include "inprocess/NullList.h"
#include "loadgen/LoadPlan.h"

namespace {

void Print(const char* key, double value) { std::printf("%s %.3f\n", key, value); }
void Print(const char* key, std::size_t value) { std::printf("%s %zu\n", key, value); }
void Print(const char* key, const bench::Timing& timing) {
  std::printf("%s_first_ms %.3f\n%s_ms %.3f\n", key, timing.FirstMs, key, timing.MedianMs);
}

std::size_t LoadEndpoints(const TConnectionArray& connections) {
  std::size_t count = 0;
  for (const TConnection& c : connections) {
    // LocalAddress holds the first octet in its low byte.
    const std::uint32_t hostOrder = ((c.LocalAddress & 0xFFu) << 24) |
                                    ((c.LocalAddress & 0xFF00u) << 8) |
                                    ((c.LocalAddress >> 8) & 0xFF00u) | (c.LocalAddress >> 24);
    if (loadgen::IsLoadAddress(hostOrder)) ++count;
  }
  return count;
}

int Times(std::size_t runs, bench::TToolkit* toolkit) {
  TConnectionArray connections;
  GetConnections(connections);
  Print("rows", connections.size());
  Print("load_rows", LoadEndpoints(connections));

  Print("read", bench::Time(runs, [] {
          TConnectionArray fresh;
          GetConnections(fresh);
        }));

  TNullList null;
  const auto intoNull = [&] { RefreshConnectionList(null); };
  if (toolkit == nullptr) {
    Print("null", bench::Time(runs, intoNull));
    Print("null_load_rows", null.LoadRows());
    std::printf(
        "model_ms skipped\nwindow_ms skipped\nmodel_first_ms skipped\nwindow_first_ms skipped\n"
        "follow_ms skipped\n");
    return 0;
  }
  // The model against the null list in pairs: their ratio is the figure
  // that matters, and on a shared machine only pairs keep it steady.
  const auto model = toolkit->MakeModelTarget();
  std::size_t modelRows = 0;
  const auto intoModel = [&] { modelRows = model->Refresh(); };
  const bench::Timing nullFirst = bench::Time(0, intoNull);
  const bench::Timing modelFirst = bench::Time(0, intoModel);
  const bench::PairedTiming paired = bench::TimePaired(runs, intoNull, intoModel);
  Print("null", bench::Timing{nullFirst.FirstMs, paired.FirstMs});
  Print("null_load_rows", null.LoadRows());
  Print("model", bench::Timing{modelFirst.FirstMs, paired.SecondMs});
  Print("model_null_ratio", paired.Ratio);
  Print("model_rows", modelRows);
  // The rule that carries the user's place across a refresh, alone, with
  // every row selected (included in the model's figure above).
  if (model->FollowPlace()) Print("follow", bench::Time(runs, [&] { model->FollowPlace(); }));
  const auto window = toolkit->MakeWindowTarget();
  std::size_t windowRows = 0;
  Print("window", bench::Time(runs, [&] { windowRows = window->Refresh(); }));
  Print("window_rows", windowRows);
  return 0;
}

// The program's idle size is taken with its list built and empty; the peak
// then covers one refresh and the rows it leaves in the list.
int Memory(const std::string& target, bench::TToolkit* toolkit) {
  std::unique_ptr<bench::TRefreshTarget> model;
  TNullList null;
  if (target == "model") {
    if (toolkit == nullptr) {
      std::printf("memory skipped\n");
      return 0;
    }
    model = toolkit->MakeModelTarget();
  } else if (target != "null") {
    (void)std::fprintf(stderr, "vantro-bench: memory null|model\n");
    return 2;
  }
  const auto idle = bench::ResidentKiB();
  if (!idle || !bench::ResetPeakResident()) {
    (void)std::fprintf(stderr, "vantro-bench: cannot read or reset the resident size\n");
    return 1;
  }
  std::size_t rows = 0;
  if (model) {
    rows = model->Refresh();
  } else {
    RefreshConnectionList(null);
    rows = null.Rows();
  }
  const auto peak = bench::PeakResidentKiB();
  if (!peak) return 1;
  Print("rows", rows);
  Print("idle_kib", *idle);
  Print("peak_kib", *peak);
  const std::size_t above = *peak > *idle ? *peak - *idle : 0;
  Print("bytes_per_row",
        rows == 0 ? 0.0 : static_cast<double>(above) * 1024.0 / static_cast<double>(rows));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Each figure reaches the script even when a later step fails.
  (void)std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::unique_ptr<bench::TToolkit> toolkit = bench::StartToolkit(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "times") == 0) {
    const auto runs = loadgen::ParseCount(argv[2]);
    if (runs && *runs > 0 && *runs <= 1000) return Times(*runs, toolkit.get());
  } else if (argc == 3 && std::strcmp(argv[1], "memory") == 0) {
    return Memory(argv[2], toolkit.get());
  }
  (void)std::fprintf(stderr, "usage: vantro-bench times RUNS | vantro-bench memory null|model\n");
  return 2;
}
