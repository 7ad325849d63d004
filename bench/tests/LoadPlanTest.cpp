#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "loadgen/LoadPlan.h"

namespace loadgen {
namespace {

struct PlanCase {
  std::uint64_t Endpoints;
  std::uint32_t Processes;
  std::uint64_t Descriptors;  // per process
  std::size_t ExpectedProcesses;
};

class PlanMix : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanMix, HoldsExactlyTheRequestedMixWithinEachProcessLimit) {
  const PlanCase c = GetParam();
  const auto plan = MakePlan(c.Endpoints, c.Processes, c.Descriptors);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->Endpoints(), c.Endpoints);
  EXPECT_EQ(plan->Processes.size(), c.ExpectedProcesses);

  std::uint64_t listeners = 0;
  std::uint64_t paired = 0;
  std::uint64_t udp = 0;
  for (const ProcessShare& share : plan->Processes) {
    EXPECT_LE(share.Descriptors(), c.Descriptors);
    // A pair is accepted by a listener of its own process.
    if (share.Pairs > 0) {
      EXPECT_GT(share.Listeners, 0u);
    }
    listeners += share.Listeners;
    paired += 2ull * share.Pairs;
    udp += share.Udp;
  }
  if (c.Endpoints >= 100) {
    const auto total = static_cast<double>(c.Endpoints);
    // About 10% / 70% / 20%, to within one endpoint of rounding.
    EXPECT_NEAR(static_cast<double>(listeners), total * 0.1, 1.0);
    EXPECT_NEAR(static_cast<double>(paired), total * 0.7, 2.0);
    EXPECT_NEAR(static_cast<double>(udp), total * 0.2, 2.0);
  }
  // Shares differ by at most one of each kind, so no process holds the bulk.
  for (const ProcessShare& share : plan->Processes) {
    EXPECT_LE(share.Listeners - plan->Processes.back().Listeners, 1u);
    EXPECT_LE(share.Udp - plan->Processes.back().Udp, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, PlanMix,
    ::testing::Values(PlanCase{1000, 8, 20000, 8}, PlanCase{10000, 8, 20000, 8},
                      PlanCase{100000, 8, 19968, 8}, PlanCase{1001, 8, 20000, 8},
                      // One process may not hold its share: more processes.
                      PlanCase{100000, 8, 1000, 100}, PlanCase{100000, 1, 19968, 6},
                      // Tiny loads: never more processes than listeners.
                      PlanCase{1, 8, 100, 1}, PlanCase{2, 8, 100, 1}, PlanCase{5, 8, 100, 1},
                      PlanCase{25, 8, 100, 2}, PlanCase{99, 4, 100, 4}),
    [](const ::testing::TestParamInfo<PlanCase>& planCase) {
      return std::to_string(planCase.param.Endpoints) + "_over_" +
             std::to_string(planCase.param.Processes) + "_limit_" +
             std::to_string(planCase.param.Descriptors);
    });

TEST(PlanBounds, RefusesWhatCannotBeHeld) {
  EXPECT_FALSE(MakePlan(0, 8, 20000));
  EXPECT_FALSE(MakePlan(kMaxEndpoints + 1, 8, 20000));
  EXPECT_FALSE(MakePlan(1000, 0, 20000));
  EXPECT_FALSE(MakePlan(1000, kMaxProcesses + 1, 20000));
  // 100,000 endpoints at 100 descriptors each would need 1,000 processes.
  EXPECT_FALSE(MakePlan(100000, 8, 100));
  EXPECT_TRUE(MakePlan(kMaxEndpoints, 8, 20000));
}

TEST(PlanAddresses, EveryListenerAndUdpSocketOfAProcessHasItsOwnAddressAndPort) {
  // A bind collision here would fail the load at start.
  constexpr std::uint32_t kCount = 50000;
  for (std::uint32_t process : {0u, 7u, kMaxProcesses - 1}) {
    std::set<std::pair<std::uint32_t, std::uint16_t>> listeners;
    std::set<std::pair<std::uint32_t, std::uint16_t>> udp;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      const std::uint32_t address = LoadAddress(kLoadOctet, process, i);
      ASSERT_TRUE(IsLoadAddress(address));
      ASSERT_EQ((address >> 8) & 0xFFu, process);
      ASSERT_NE(address & 0xFFu, 0u);  // never the .0 or .255 of a block
      ASSERT_NE(address & 0xFFu, 255u);
      listeners.emplace(address, ListenPort(i));
      udp.emplace(address, UdpPort(i));
      ASSERT_LT(ListenPort(i), kUdpPortBase);  // listener ports stay below the UDP ones
    }
    EXPECT_EQ(listeners.size(), kCount);
    EXPECT_EQ(udp.size(), kCount);
  }
}

TEST(PlanAddresses, RecognisesOnlyTheLoadBlock) {
  EXPECT_TRUE(IsLoadAddress(0x7F4D0001u));   // 127.77.0.1
  EXPECT_FALSE(IsLoadAddress(0x7F000001u));  // 127.0.0.1
  EXPECT_FALSE(IsLoadAddress(0x7F4E0001u));  // 127.78.0.1
  EXPECT_FALSE(IsLoadAddress(0x0A4D0001u));  // 10.77.0.1
  // A load in another block is that block's alone.
  EXPECT_EQ(LoadAddress(200, 3, 0), 0x7FC80301u);  // 127.200.3.1
  EXPECT_TRUE(IsLoadAddress(0x7FC80301u, 200));
  EXPECT_FALSE(IsLoadAddress(0x7FC80301u));
}

TEST(ParseCount, AcceptsOnlyPlainDecimals) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"100000", 100000},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"12x", std::nullopt},
      {" 1", std::nullopt},
      {"99999999999999999999999", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseCount(text), expected) << text;
}

}  // namespace
}  // namespace loadgen
