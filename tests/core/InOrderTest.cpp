// Rows computed by several threads and taken in order: every row exactly
// once and in order, a worker number belongs to one thread, the threads
// never run more than the window ahead of the caller, and a failure on any
// thread stops the work and reaches the caller after a gapless run of rows.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/InOrder.h"

namespace {

using inorder::ComputeInOrder;
using inorder::kBlockRows;
using inorder::kWindowBlocks;

TEST(InOrder, EveryRowIsComputedOnceAndTakenInOrder) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, kBlockRows - 1, kBlockRows,
                                  kBlockRows + 1, std::size_t{20000}}) {
    for (const std::size_t helpers : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(testing::Message() << count << " rows, " << helpers << " helpers");
      const auto computed = std::make_unique<std::atomic<int>[]>(count + 1);
      std::mutex mutex;
      std::map<std::size_t, std::thread::id> workers;
      std::atomic<std::size_t> takenRows{0};
      std::atomic<bool> beyondWindow{false};
      std::vector<std::size_t> taken;
      ComputeInOrder<std::string>(
          count, helpers,
          [&](std::size_t worker, std::size_t i, std::string& result) {
            computed[i].fetch_add(1);
            {
              const std::lock_guard<std::mutex> lock(mutex);
              const auto [at, added] = workers.emplace(worker, std::this_thread::get_id());
              EXPECT_EQ(at->second, std::this_thread::get_id()) << "worker " << worker;
            }
            // A row is computed only while its block is within the window
            // of the first block not yet taken whole.
            if (i >= (takenRows.load() / kBlockRows + kWindowBlocks) * kBlockRows) {
              beyondWindow = true;
            }
            result = std::to_string(i * 3 + 1);  // written over an earlier row's
          },
          [&](std::size_t i, const std::string& result) {
            EXPECT_EQ(result, std::to_string(i * 3 + 1));
            taken.push_back(i);
            takenRows.store(taken.size());
          });
      ASSERT_EQ(taken.size(), count);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(taken[i], i);
        ASSERT_EQ(computed[i].load(), 1) << "row " << i;
      }
      EXPECT_FALSE(beyondWindow);
      EXPECT_LE(workers.size(), helpers + 1);
      for (const auto& [worker, id] : workers) EXPECT_LE(worker, helpers);
      if (helpers == 0 || count <= kBlockRows) {
        // The plain loop: all on the caller's thread.
        for (const auto& [worker, id] : workers) EXPECT_EQ(id, std::this_thread::get_id());
      }
    }
  }
}

// Whichever thread meets the failing row, the caller gets its exception,
// having taken the rows before it and none from it on.
TEST(InOrder, AFailureStopsTheWorkAndReachesTheCaller) {
  constexpr std::size_t kCount = 20000;
  constexpr std::size_t kFailing = 3000;
  for (const std::size_t helpers : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    for (const bool inTake : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << helpers << " helpers, failing in " << (inTake ? "take" : "compute"));
      std::vector<std::size_t> taken;
      std::atomic<std::size_t> computedAfterStop{0};
      EXPECT_THROW(ComputeInOrder<std::size_t>(
                       kCount, helpers,
                       [&](std::size_t /*worker*/, std::size_t i, std::size_t& result) {
                         if (!inTake && i == kFailing) throw std::runtime_error("row");
                         if (i >= kFailing + (kWindowBlocks + 1) * kBlockRows) ++computedAfterStop;
                         result = i;
                       },
                       [&](std::size_t i, const std::size_t& result) {
                         if (inTake && i == kFailing) throw std::runtime_error("row");
                         EXPECT_EQ(result, i);
                         taken.push_back(i);
                       }),
                   std::runtime_error);
      ASSERT_LE(taken.size(), kFailing);
      for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i);
      if (inTake) {
        EXPECT_EQ(taken.size(), kFailing);
      }
      // The window keeps the helpers close: nothing far past the failing
      // row was computed, so they stopped rather than ran to the end.
      EXPECT_EQ(computedAfterStop.load(), 0u);
    }
  }
}

}  // namespace
