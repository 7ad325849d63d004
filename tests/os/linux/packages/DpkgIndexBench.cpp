// Prints what the package index costs on this machine: build time, memory,
// files indexed, the time of one lookup and of one GetFileDescription, and
// what a new process pays for its first 1,000 descriptions with the kept
// index warm, after one package changed, and with no kept index at all (on
// a copy of this machine's database). A benchmark that prints figures; it
// asserts nothing.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/EnumerateConnections.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ScopedSettings.h"
#include "os/linux/packages/DpkgParse.h"
#include "os/linux/packages/DpkgSource.h"
#include "os/linux/packages/IndexStore.h"
#include "os/linux/packages/PackageIndex.h"
#include "text/Utf.h"

namespace {

long ResidentKiB() {
  const auto statm = linuxos::ReadWholeFile("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  if (!statm || std::sscanf(statm->c_str(), "%ld %ld", &pages, &resident) != 2) return 0;
  return resident * 4;
}

// CPU time of this process (user and system), which a machine shared with
// other work disturbs less than the wall clock.
double CpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written under another name and renamed into place, as dpkg does.
void Replace(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path fresh = path.string() + ".new";
  std::ofstream(fresh, std::ios::binary) << text;
  std::filesystem::rename(fresh, path);
}

// What a new process pays for its first descriptions of `paths`.
double FirstLookupsMs(const std::vector<std::u16string>& paths) {
  linuxos::ForgetPackageIndex();
  const auto start = std::chrono::steady_clock::now();
  for (const std::u16string& p : paths) GetFileDescription(p);
  return MsSince(start);
}

void MeasureChanges(const std::string& root) {
  namespace fs = std::filesystem;
  char dir[] = "/tmp/vantro-index-change-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return;
  const fs::path copy = fs::path(dir) / "dpkg";
  std::error_code error;
  fs::create_directories(copy / "info", error);
  fs::copy_file(fs::path(root) / "status", copy / "status", error);
  if (fs::exists(fs::path(root) / "diversions", error)) {
    fs::copy_file(fs::path(root) / "diversions", copy / "diversions", error);
  }
  std::vector<fs::path> lists;
  for (const auto& item : fs::directory_iterator(fs::path(root) / "info", error)) {
    if (item.path().extension() != ".list") continue;
    fs::copy_file(item.path(), copy / "info" / item.path().filename(), error);
    lists.push_back(copy / "info" / item.path().filename());
  }
  // A thousand rows' executables: the last file of each list.
  std::vector<std::u16string> paths;
  for (std::size_t i = 0; i < lists.size() && paths.size() < 1000; ++i) {
    const std::string text = Slurp(lists[i]);
    const std::vector<std::string_view> lines = linuxos::packages::dpkg::ParseList(text);
    if (!lines.empty()) paths.push_back(text::Utf8ToUtf16(lines.back()));
  }
  while (!paths.empty() && paths.size() < 1000) paths.push_back(paths[paths.size() % 97]);
  linuxos::testing::ScopedSettings settings;
  settings.Database("dpkg", copy.string()).IndexStore((fs::path(dir) / "store").string());
  FirstLookupsMs(paths);  // keeps the index

  constexpr int kRuns = 7;
  std::vector<double> warm, changed, none;
  for (int run = 0; run < kRuns && !lists.empty(); ++run) {
    warm.push_back(FirstLookupsMs(paths));
    // One package upgraded: its list and the status replaced.
    const fs::path& list = lists[(run * 131) % lists.size()];
    Replace(list, Slurp(list) + "/usr/share/doc/vantro-bench-" + std::to_string(run) + "\n");
    Replace(copy / "status", Slurp(copy / "status") + "\n");
    changed.push_back(FirstLookupsMs(paths));
    fs::remove(fs::path(dir) / "store" / "dpkg-index", error);
    none.push_back(FirstLookupsMs(paths));
  }
  // The parts of the first run after a change: the incremental build from
  // the kept index, and keeping its result.
  std::vector<std::unique_ptr<linuxos::packages::PackageSource>> sources;
  sources.push_back(std::make_unique<linuxos::packages::DpkgSource>(copy.string()));
  double buildMs = 1e9;
  double buildCpuMs = 1e9;
  double fullCpuMs = 1e9;
  double storeMs = 1e9;
  for (int run = 0; run < kRuns && !lists.empty(); ++run) {
    const auto kept = linuxos::packages::OpenStoredIndex((fs::path(dir) / "store").string());
    const fs::path& list = lists[(run * 17) % lists.size()];
    Replace(list, Slurp(list) + "/usr/share/doc/vantro-bench-again\n");
    const auto states = linuxos::packages::PresentSources(sources);
    auto start = std::chrono::steady_clock::now();
    double cpu = CpuMs();
    const auto built = linuxos::packages::PackageIndex::Build(states, kept ? &*kept : nullptr);
    buildMs = std::min(buildMs, MsSince(start));
    buildCpuMs = std::min(buildCpuMs, CpuMs() - cpu);
    cpu = CpuMs();
    (void)linuxos::packages::PackageIndex::Build(states);
    fullCpuMs = std::min(fullCpuMs, CpuMs() - cpu);
    start = std::chrono::steady_clock::now();
    if (built) linuxos::packages::StoreIndex((fs::path(dir) / "store").string(), *built);
    storeMs = std::min(storeMs, MsSince(start));
  }
  std::printf(
      "after one package changed: incremental build %.1f ms (%.1f ms of CPU; a full build "
      "%.1f ms of CPU), keeping it %.1f ms (best of %d)\n",
      buildMs, buildCpuMs, fullCpuMs, storeMs, kRuns);
  if (!warm.empty()) {
    for (auto* v : {&warm, &changed, &none}) std::sort(v->begin(), v->end());
    const std::size_t mid = warm.size() / 2;
    std::printf(
        "first %zu descriptions of a new process (median of %d): kept index %.1f ms, "
        "after one package changed %.1f ms, with no kept index %.1f ms\n",
        paths.size(), kRuns, warm[mid], changed[mid], none[mid]);
  }
  fs::remove_all(dir, error);
}

}  // namespace

int main() {
  const std::string root = linuxos::packages::DatabaseDirs("dpkg").front();
  const long before = ResidentKiB();
  auto start = std::chrono::steady_clock::now();
  const auto index = linuxos::packages::PackageIndex::Build(root);
  double buildMs = MsSince(start);
  if (!index) {
    std::printf("no package database at %s\n", root.c_str());
    return 0;
  }
  const long residentKiB = ResidentKiB() - before;
  for (int i = 0; i < 3; ++i) {  // the best of a few: the machine is shared
    start = std::chrono::steady_clock::now();
    const auto again = linuxos::packages::PackageIndex::Build(root);
    buildMs = std::min(buildMs, MsSince(start));
  }
  std::printf("index build: %.1f ms (best of 4), %zu files, %ld KiB resident after the first\n",
              buildMs, index->FileCount(), residentKiB);

  const std::vector<std::string> paths = {"/usr/bin/bash", "/bin/bash", "/usr/bin/ls",
                                          "/usr/lib/x86_64-linux-gnu/libc.so.6", "/no/such/file"};

  // What a later run pays instead: the kept file opened (what is checked
  // there, and what each page costs when a lookup first reads it), then a
  // few lookups, each reading the pages it touches.
  char dir[] = "/tmp/vantro-index-bench-XXXXXX";
  if (::mkdtemp(dir) != nullptr) {
    const std::string store = std::string(dir) + "/store";
    if (linuxos::packages::StoreIndex(store, *index)) {
      constexpr int kOpens = 9;
      double openMs = 1e9;
      double askMs = 1e9;
      std::size_t answered = 0;
      for (int i = 0; i < kOpens; ++i) {
        start = std::chrono::steady_clock::now();
        const auto loaded = linuxos::packages::LoadStoredIndex(store, index->Source());
        openMs = std::min(openMs, MsSince(start));
        start = std::chrono::steady_clock::now();
        answered = 0;
        for (const std::string& path : paths) answered += loaded && loaded->Find(path) ? 1 : 0;
        askMs = std::min(askMs, MsSince(start));
      }
      std::printf(
          "kept index (%.1f MB) opened: %.3f ms, then %zu lookups (%zu answered): %.3f ms "
          "(best of %d)\n",
          static_cast<double>(index->Image().Size()) / 1e6, openMs, paths.size(), answered, askMs,
          kOpens);
      std::filesystem::remove_all(dir);
    }
  }

  constexpr int kRounds = 200000;
  start = std::chrono::steady_clock::now();
  std::size_t found = 0;
  for (int i = 0; i < kRounds; ++i) found += index->Find(paths[0]).has_value() ? 1 : 0;
  std::printf("lookup of a listed path: %.0f ns each (%zu found)\n", MsSince(start) * 1e6 / kRounds,
              found);
  found = 0;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) found += index->Find(paths[1 + i % 4]).has_value() ? 1 : 0;
  std::printf("lookup through an alias or of no file: %.0f ns each (%zu found)\n",
              MsSince(start) * 1e6 / kRounds, found);

  GetFileDescription(u"/usr/bin/bash");  // builds the layer's own index
  constexpr int kCalls = 20000;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) GetFileDescription(u"/usr/bin/bash");
  std::printf("GetFileDescription(/usr/bin/bash): %.0f ns each\n", MsSince(start) * 1e6 / kCalls);
  MeasureChanges(root);
  return 0;
}
