// The load generator as a real process against the real kernel tables:
// the endpoints it announces exist, its children hold them, and nothing
// outlives it however it ends.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loadgen/LoadPlan.h"
#include "tests/Program.h"

namespace {

using benchtest::Clock;
using benchtest::Eventually;
using benchtest::LiveChildren;

// vantro-loadgen with the given arguments.
class Loadgen : public benchtest::Program {
 public:
  explicit Loadgen(std::vector<std::string> args) : Program(VANTRO_LOADGEN_PATH, std::move(args)) {}
};

// The tests' loads use a block of their own, away from the benchmark's and,
// by process id, from a test run in another build directory at the same time.
std::uint8_t TestBlock() { return static_cast<std::uint8_t>(128 + ::getpid() % 127); }
std::string TestBlockArg() { return std::to_string(TestBlock()); }

// Sockets of the load's address block in a /proc/net table, by state
// (the kernel's hex state: 0A listen, 01 established, 07 UDP unconnected).
std::map<std::string, int> LoadSocketsByState(const char* table) {
  std::map<std::string, int> byState;
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const std::uint32_t raw =
        static_cast<std::uint32_t>(std::stoul(local.substr(0, 8), nullptr, 16));
    if (loadgen::IsLoadAddress(ntohl(raw), TestBlock())) ++byState[state];
  }
  return byState;
}

int LoadSocketCount() {
  int count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/udp"}) {
    for (const auto& [state, n] : LoadSocketsByState(table)) count += n;
  }
  return count;
}

TEST(Loadgen, HoldsTheAnnouncedMixOverItsChildrenAndLeavesNothingWhenStopped) {
  ASSERT_EQ(LoadSocketCount(), 0) << "another load is running in block " << TestBlockArg();
  Loadgen load({"1000", "4", "60", TestBlockArg()});
  ASSERT_EQ(load.ReadLine(std::chrono::seconds(30)), "ready 1000");

  const auto tcp = LoadSocketsByState("/proc/net/tcp");
  const auto udp = LoadSocketsByState("/proc/net/udp");
  EXPECT_EQ(tcp.at("0A"), 100);  // listeners
  EXPECT_EQ(tcp.at("01"), 700);  // both sides of 350 pairs
  EXPECT_EQ(tcp.size(), 2u);     // nothing half-open
  EXPECT_EQ(udp.at("07"), 200);
  EXPECT_EQ(LiveChildren(load.Pid()).size(), 4u);

  ASSERT_EQ(::kill(load.Pid(), SIGTERM), 0);
  EXPECT_EQ(load.Wait(std::chrono::seconds(10)), 0);
  // Closed with a reset: no TIME_WAIT left on the load's addresses.
  EXPECT_TRUE(Eventually([] { return LoadSocketCount() == 0; }));
}

TEST(Loadgen, ChildrenDieWithAKilledParent) {
  Loadgen load({"200", "3", "60", TestBlockArg()});
  ASSERT_EQ(load.ReadLine(std::chrono::seconds(30)), "ready 200");
  const std::vector<pid_t> children = LiveChildren(load.Pid());
  ASSERT_EQ(children.size(), 3u);

  ASSERT_EQ(::kill(load.Pid(), SIGKILL), 0);
  load.Wait(std::chrono::seconds(10));
  EXPECT_TRUE(Eventually([&] {
    for (pid_t child : children) {
      std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
      std::string text;
      if (std::getline(stat, text) && text.find(") Z") == std::string::npos) return false;
    }
    return true;
  }));
  EXPECT_TRUE(Eventually([] { return LoadSocketCount() == 0; }));
}

TEST(Loadgen, EndsByItselfAfterItsTime) {
  Loadgen load({"50", "2", "1", TestBlockArg()});
  ASSERT_EQ(load.ReadLine(std::chrono::seconds(5)), "ready 50");
  const auto start = Clock::now();
  EXPECT_EQ(load.Wait(std::chrono::seconds(10)), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(Eventually([] { return LoadSocketCount() == 0; }));
}

TEST(Loadgen, RefusesArgumentsOutOfBounds) {
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"10", "2"},
                                                       {"0", "2", "5"},
                                                       {"10", "0", "5"},
                                                       {"10", "2", "0"},
                                                       {"2000000", "2", "5"},
                                                       {"10", "999", "5"},
                                                       {"10x", "2", "5"},
                                                       {"10", "2", "5", "0"},
                                                       {"10", "2", "5", "255"},
                                                       {"10", "2", "5", "9", "1"}};
  for (const auto& args : cases) {
    Loadgen load(args);
    EXPECT_EQ(load.Wait(std::chrono::seconds(5)), 2) << ::testing::PrintToString(args);
  }
}

}  // namespace
