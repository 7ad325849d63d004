// The churn soak: refreshes over and over while connections and processes
// come and go, checking every row and watching descriptors and memory.
//   vantro-soak [REFRESHES [CHURN_SECONDS [BUDGET_SECONDS]]]
// With a budget, refreshes stop when it is spent: the figures are still
// printed, and the soak fails for having run fewer refreshes than asked.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Churn.h"
#include "Extras.h"
#include "RowCheck.h"
#include "core/Columns.h"
#include "core/Refresh.h"
#include "os/linux/ProcFiles.h"
#include "text/Utf.h"
#include "tools/PlainList.h"

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct Sample {
  int fds;
  long rssKiB;
};

}  // namespace

int main(int argc, char** argv) {
  const int refreshes = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int churnSeconds = argc > 2 ? std::atoi(argv[2]) : 600;
  const int budgetSeconds = argc > 3 ? std::atoi(argv[3]) : 0;
  if (refreshes < 10 || churnSeconds < 1 || budgetSeconds < 0) {
    std::fprintf(stderr, "usage: vantro-soak [REFRESHES>=10 [CHURN_SECONDS [BUDGET_SECONDS]]]\n");
    return 2;
  }
  int reportFd = -1;
  const pid_t churn = soak::StartChurn(churnSeconds, &reportFd);
  if (churn < 0) {
    std::perror("churn");
    return 1;
  }
  ::usleep(200000);  // let the churn get going
  // Present through every refresh: a process the refresh must not wait on,
  // and one in another mount namespace; their rows are checked each time.
  const soak::Extras extras;

  Sample tenth{};
  unsigned long long rows = 0;
  unsigned long long badRows = 0;
  std::size_t mostRows = 0;
  std::size_t mostTimeWait = 0;
  double firstMs = 0;  // the first refresh also builds the package index
  double slowestMs = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(budgetSeconds);
  int done = 0;
  for (int i = 1; i <= refreshes; ++i) {
    ::alarm(120);  // a refresh that hangs ends the soak as a failure
    const auto t0 = std::chrono::steady_clock::now();
    PlainList list;
    RefreshConnectionList(list);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (i == 1) {
      firstMs = ms;
    } else {
      slowestMs = std::max(slowestMs, ms);
    }
    std::size_t timeWait = 0;
    for (const auto& row : list.Rows()) {
      if (row.size() > ColumnOf(Field::State) && row[ColumnOf(Field::State)] == u"TIME WAIT")
        ++timeWait;
      const std::string problem = soak::RowProblem(row);
      if (!problem.empty() && badRows++ < 5) {
        std::fprintf(stderr, "bad row (%s): %s\n", problem.c_str(), FormatRow(row).c_str());
      }
    }
    for (const soak::ExtraListener& extra : extras.Listeners()) {
      const std::string problem = soak::ExtraProblem(extra, list.Rows());
      if (!problem.empty() && badRows++ < 5) std::fprintf(stderr, "%s\n", problem.c_str());
    }
    rows += list.Rows().size();
    mostRows = std::max(mostRows, list.Rows().size());
    mostTimeWait = std::max(mostTimeWait, timeWait);
    if (i == 10) tenth = {linuxos::CountOpenDescriptors(), ResidentKiB()};
    done = i;
    if (budgetSeconds > 0 && i >= 10 && std::chrono::steady_clock::now() > deadline) break;
  }
  ::alarm(0);
  const Sample last{linuxos::CountOpenDescriptors(), ResidentKiB()};
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const soak::ChurnReport churned = soak::StopChurn(churn, reportFd);

  std::printf("refreshes            %d of %d in %.1f s (first %.1f ms, slowest after it %.1f ms)\n",
              done, refreshes, seconds, firstMs, slowestMs);
  std::printf(
      "rows checked         %llu (%llu malformed; at most %zu in one refresh, %zu of them "
      "TIME WAIT)\n",
      rows, badRows, mostRows, mostTimeWait);
  const double churnSecondsRun = churned.seconds > 0 ? churned.seconds : 1;
  std::printf("connections churned  %llu in %.1f s (%.0f a second, %llu closed into TIME WAIT)\n",
              static_cast<unsigned long long>(churned.connections), churned.seconds,
              static_cast<double>(churned.connections) / churnSecondsRun,
              static_cast<unsigned long long>(churned.timeWait));
  std::printf("processes churned    %llu (each holding a TCP listener and a UDP socket)\n",
              static_cast<unsigned long long>(churned.processes));
  std::printf("endpoints churned    %llu\n",
              static_cast<unsigned long long>(2 * churned.connections + 2 * churned.processes));
  std::printf("descriptors          %d after refresh 10, %d after refresh %d\n", tenth.fds,
              last.fds, done);
  std::printf("resident memory      %ld KiB after refresh 10, %ld KiB after refresh %d\n",
              tenth.rssKiB, last.rssKiB, done);

  // Memory may wobble by allocator noise; a leak of even a few bytes a row
  // over a thousand refreshes shows far above this.
  const long allowedGrowthKiB = 2048 + tenth.rssKiB / 10;
  bool ok = done == refreshes && badRows == 0 && last.fds == tenth.fds && churned.connections > 0;
  if (done < refreshes)
    std::printf("time budget of %d s spent before the last refresh\n", budgetSeconds);
  if (last.rssKiB - tenth.rssKiB > allowedGrowthKiB) ok = false;
  std::printf("%s\n", ok ? "soak: passed" : "soak: FAILED");
  return ok ? 0 : 1;
}
