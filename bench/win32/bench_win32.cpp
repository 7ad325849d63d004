// vantro-bench-win32: the refresh against the fake layer's endpoints, into a
// list that keeps nothing and into the real list view of a shown window.
//   vantro-bench-win32 [RUNS]   prints one table line per row count
// The fake layer answers at memory speed, so the difference between the two
// columns is what the window adds: the texts kept, the rows inserted, the
// repaint. all_sel_ms is the click's whole work with every row selected,
// which the refresh carries over to the same connections.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "FakeLoad.h"
#include "core/Refresh.h"
#include "inprocess/NullList.h"
#include "ui/win32/Form1.h"
#include "ui/win32/Style.h"

namespace {

constexpr std::size_t kProcesses = 300;

double MedianMs(int runs, const std::function<void()>& work) {
  work();  // warm-up: first-use costs
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    times.push_back(took.count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Pump() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  (void)std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int runs = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 50) : 3;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  benchwin::LoadFakeMachine(0, kProcesses);
  const auto form = TForm1::Create(instance, LoadStyle(instance, L"RUBYGRAPHITE"));
  if (!form) {
    (void)std::fprintf(stderr, "vantro-bench-win32: the window cannot be built\n");
    return 1;
  }
  ShowWindow(form->Handle(), SW_SHOWNORMAL);
  Pump();

  std::printf("%8s %10s %10s %10s %10s %12s %12s %12s\n", "rows", "null_ms", "fill_ms", "list_ms",
              "list/null", "null_growth", "list_growth", "all_sel_ms");
  double lastNull = 0;
  double lastList = 0;
  for (const std::size_t rows : {std::size_t{1000}, std::size_t{10000}, std::size_t{100000}}) {
    benchwin::LoadFakeMachine(rows, kProcesses);
    TNullList null;
    const double nullMs = MedianMs(runs, [&] { RefreshConnectionList(null); });
    // The refresh into the list alone, then the click's whole work: the
    // refresh and the one repaint.
    const double fillMs = MedianMs(runs, [&] { form->B_RefreshClick(); });
    Pump();
    const double listMs = MedianMs(runs, [&] {
      form->B_RefreshClick();
      Pump();
    });
    if (null.Rows() != rows || form->ListView1.ItemCount() != static_cast<int>(rows)) {
      (void)std::fprintf(stderr, "vantro-bench-win32: %zu rows expected, %zu and %d listed\n", rows,
                         null.Rows(), form->ListView1.ItemCount());
      return 1;
    }
    // The click's whole work once more with every row selected and the
    // current row in the middle: the most the selection can carry over.
    form->SelectAll();
    form->ListView1.SetItemState(static_cast<int>(rows / 2), LVIS_FOCUSED, LVIS_FOCUSED);
    const double allMs = MedianMs(runs, [&] {
      form->B_RefreshClick();
      Pump();
    });
    const auto selected = static_cast<std::size_t>(
        SendMessageW(form->ListView1.Handle(), LVM_GETSELECTEDCOUNT, 0, 0));
    form->ListView1.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (selected != rows) {
      (void)std::fprintf(stderr, "vantro-bench-win32: %zu rows kept selected of %zu\n", selected,
                         rows);
      return 1;
    }
    // Growth: time per tenfold rows; 10 is linear.
    std::printf("%8zu %10.1f %10.1f %10.1f %10.2f %12.1f %12.1f %12.1f\n", rows, nullMs, fillMs,
                listMs, listMs / nullMs, lastNull > 0 ? nullMs / lastNull : 0.0,
                lastList > 0 ? listMs / lastList : 0.0, allMs);
    lastNull = nullMs;
    lastList = listMs;
  }
  return 0;
}
