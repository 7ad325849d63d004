// Prints what the package index costs on this machine: build time, memory,
// files indexed, and the time of one lookup and of one GetFileDescription.
// A benchmark that prints figures; it asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/EnumerateConnections.h"
#include "os/linux/IndexStore.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/PackageIndex.h"
#include "os/linux/ProcFiles.h"

namespace {

// Takes the second number of statm, the resident pages, and counts 4 KiB for each: 2,500 pages
// give 10,000 KiB. A file that cannot be read or parsed gives 0.
long ResidentKiB() {
  const auto statm = linuxos::ReadWholeFile("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  if (!statm || std::sscanf(statm->c_str(), "%ld %ld", &pages, &resident) != 2) return 0;
  return resident * 4;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main() {
  const std::string root = linuxos::DpkgRoot();
  const long before = ResidentKiB();
  auto start = std::chrono::steady_clock::now();
  // This first build is both timed and weighed. The index stays alive to the end of main, because
  // the store and the lookup rounds below work on it.
  const auto index = linuxos::dpkg::PackageIndex::Build(root);
  double buildMs = MsSince(start);
  if (!index) {
    std::printf("no package database at %s\n", root.c_str());
    return 0;
  }
  // Measured before the repeat builds, so that memory the allocator keeps from them does not count
  // towards this one index.
  const long residentKiB = ResidentKiB() - before;
  for (int i = 0; i < 3; ++i) {  // the best of a few: the machine is shared
    start = std::chrono::steady_clock::now();
    // The clock is read while this copy still exists, so freeing it at the end of the turn is not
    // part of the build time.
    const auto again = linuxos::dpkg::PackageIndex::Build(root);
    buildMs = std::min(buildMs, MsSince(start));
  }
  std::printf("index build: %.1f ms (best of 4), %zu files, %ld KiB resident after the first\n",
              buildMs, index->FileCount(), residentKiB);

  // What a later run pays instead: the stored image opened and one lookup.
  char dir[] = "/tmp/vantro-index-bench-XXXXXX";
  // mkdtemp writes the final name over the X's, which is why dir is a writable array and not a
  // pointer to a literal. If it fails, the stored-index figure is left out and the rest still
  // runs.
  if (::mkdtemp(dir) != nullptr) {
    const std::string store = std::string(dir) + "/store";
    if (linuxos::dpkg::StoreIndex(store, *index)) {
      // Starts above any real time, so the first turn always replaces it.
      double loadMs = 1e9;
      for (int i = 0; i < 5; ++i) {
        start = std::chrono::steady_clock::now();
        const auto loaded = linuxos::dpkg::LoadStoredIndex(store, index->Source());
        // A load that gave nothing stops the test before Find is called. The time is taken before
        // the message below, so printing does not count.
        const bool found = loaded && loaded->Find("/usr/bin/bash").has_value();
        loadMs = std::min(loadMs, MsSince(start));
        if (!found) std::printf("the stored index did not answer\n");
      }
      std::printf("stored index opened and asked once: %.2f ms (best of 5)\n", loadMs);
      std::filesystem::remove_all(dir);
    }
  }

  // The first path is for the direct round; the other four are for the mixed round, which indexes
  // them as 1 to 4.
  const std::vector<std::string> paths = {"/usr/bin/bash", "/bin/bash", "/usr/bin/ls",
                                          "/usr/lib/x86_64-linux-gnu/libc.so.6", "/no/such/file"};
  constexpr int kRounds = 200000;
  start = std::chrono::steady_clock::now();
  std::size_t found = 0;
  // Adding up the hits puts each result to use, so the optimizer cannot drop the lookups, and the
  // printed count shows whether they answered.
  for (int i = 0; i < kRounds; ++i) found += index->Find(paths[0]).has_value() ? 1 : 0;
  // Milliseconds times 1e6 are nanoseconds: 20 ms over 200,000 rounds is 100 ns each.
  std::printf("lookup of a listed path: %.0f ns each (%zu found)\n", MsSince(start) * 1e6 / kRounds,
              found);
  found = 0;
  start = std::chrono::steady_clock::now();
  // 1 + i % 4 goes round entries 1 to 4, so each is asked 50,000 times. The last names no file, so
  // a count of 150,000 means that the other three were found.
  for (int i = 0; i < kRounds; ++i) found += index->Find(paths[1 + i % 4]).has_value() ? 1 : 0;
  std::printf("lookup through an alias or of no file: %.0f ns each (%zu found)\n",
              MsSince(start) * 1e6 / kRounds, found);

  GetFileDescription(u"/usr/bin/bash");  // builds the layer's own index
  constexpr int kCalls = 20000;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) GetFileDescription(u"/usr/bin/bash");
  std::printf("GetFileDescription(/usr/bin/bash): %.0f ns each\n", MsSince(start) * 1e6 / kCalls);
  return 0;
}
