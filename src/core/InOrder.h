// Work over many rows shared by the calling thread and helper threads,
// while the caller takes the results one by one in row order. A refresh of
// a big table spends nearly all its time in the openings of the rows'
// processes, which are system calls the kernel serves on every core at
// once; the list itself is filled by the caller alone.
//
// Rows go out in blocks. A thread claims the next block not yet claimed,
// but never one more than a window of blocks past the one the caller takes
// next, so only that window's results are held at any time, whatever the
// number of rows. While the caller waits for a block a helper is computing,
// it computes a later one itself.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace inorder {

inline constexpr std::size_t kBlockRows = 256;
inline constexpr std::size_t kWindowBlocks = 16;

// Helper threads worth starting on this machine: one per further core, up
// to three.
inline std::size_t HelperThreads() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::min<std::size_t>(cores > 1 ? cores - 1 : 0, 3);
}

// Calls compute(worker, i, result) and then take(i, result) for every i in
// [0, count), take always on the calling thread and in order of i, compute
// on the caller (worker 0) and on up to `helpers` threads (workers 1 to
// helpers), so that each may keep what it learns in a place of its own.
// compute writes the whole result into a place that held an earlier row's:
// a result's strings keep their room from row to row, so rows of short
// texts cost no allocation once the first ones are made. Whatever compute
// or take throws stops the work and is thrown here once every helper has
// left; the rows taken by then stay taken. With no helper, or a single
// block, it is the plain loop over one place.
template <typename Result, typename Compute, typename Take>
void ComputeInOrder(std::size_t count, std::size_t helpers, Compute&& compute, Take&& take) {
  const std::size_t blocks = (count + kBlockRows - 1) / kBlockRows;
  if (helpers == 0 || blocks < 2) {
    Result result{};
    for (std::size_t i = 0; i < count; ++i) {
      compute(std::size_t{0}, i, result);
      take(i, result);
    }
    return;
  }
  struct Slot {
    std::vector<Result> results;
    bool done = false;
  };
  std::vector<Slot> window(std::min(kWindowBlocks, blocks));
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;   // the first block nobody has claimed
  std::size_t taken = 0;  // blocks the caller has taken
  bool stop = false;
  std::exception_ptr failure;

  // With the lock held, in a handler: keeps the first failure, and stops.
  const auto fail = [&] {
    if (!failure) failure = std::current_exception();
    stop = true;
    changed.notify_all();
  };
  // With the lock held: computes the next block when one may be claimed.
  // False when none may (all claimed, the window full, or stopping).
  const auto computeOne = [&](std::size_t worker, std::unique_lock<std::mutex>& held) {
    if (stop || next >= blocks || next >= taken + window.size()) return false;
    const std::size_t block = next++;
    Slot& slot = window[block % window.size()];
    held.unlock();
    try {
      const std::size_t first = block * kBlockRows;
      slot.results.resize(std::min(count, first + kBlockRows) - first);
      for (std::size_t k = 0; k < slot.results.size(); ++k)
        compute(worker, first + k, slot.results[k]);
    } catch (...) {
      held.lock();
      fail();
      return true;
    }
    held.lock();
    slot.done = true;
    changed.notify_all();
    return true;
  };
  const auto help = [&](std::size_t worker) {
    std::unique_lock<std::mutex> held(mutex);
    // Until every block is claimed or the work stops, which the other
    // threads decide as much as this one.
    for (;;) {
      if (stop || next >= blocks) return;
      if (!computeOne(worker, held)) changed.wait(held);
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(helpers);
  const auto leave = [&] {
    {
      const std::lock_guard<std::mutex> held(mutex);
      stop = true;
      changed.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
  };
  try {
    for (std::size_t t = 0; t < helpers; ++t) {
      try {
        threads.emplace_back(help, t + 1);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: fewer helpers do the work
      }
    }
    for (std::size_t block = 0; block < blocks; ++block) {
      Slot& slot = window[block % window.size()];
      {
        std::unique_lock<std::mutex> held(mutex);
        while (!slot.done && !stop) {
          if (!computeOne(0, held)) changed.wait(held);
        }
        if (!slot.done) break;  // stopped by a failure
      }
      for (std::size_t k = 0; k < slot.results.size(); ++k) {
        take(block * kBlockRows + k, slot.results[k]);
      }
      const std::lock_guard<std::mutex> held(mutex);
      slot.done = false;
      taken = block + 1;
      changed.notify_all();
    }
  } catch (...) {
    const std::lock_guard<std::mutex> held(mutex);
    fail();
  }
  leave();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace inorder
