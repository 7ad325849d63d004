// vantro-idle as a real process: the children it announces exist, hold only
// /dev/null as their descriptors, and die with it however it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Program.h"

namespace {

using benchtest::Eventually;
using benchtest::LiveChildren;

class Idle : public benchtest::Program {
 public:
  explicit Idle(std::vector<std::string> args) : Program(VANTRO_IDLE_PATH, std::move(args)) {}
};

// Gone: no such process, or a zombie waiting for its new reaper.
bool AllGone(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // A process that no longer exists has no stat file to read, so it counts as gone. The state
    // letter follows the command name's closing parenthesis.
    if (std::getline(stat, text) && text.find(") Z") == std::string::npos) return false;
  }
  return true;
}

// What a child holds: its descriptor numbers and where each points.
std::vector<std::string> Descriptors(pid_t pid) {
  std::vector<std::string> found;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty range instead of an
  // exception, and the empty result then fails the caller's comparison.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    char target[PATH_MAX] = {};
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target - 1);
    found.push_back(entry.path().filename().string() + "=" +
                    (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?"));
  }
  // Directory order is unspecified; sorting allows comparison with a fixed list.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(Idle, HoldsTheAnnouncedChildrenWithOnlyNullDescriptorsThenReapsThem) {
  Idle idle({"20", "60"});
  ASSERT_EQ(idle.ReadLine(std::chrono::seconds(30)), "ready 20");
  // The pids are taken while the parent lives, since orphans get a new parent.
  const std::vector<pid_t> children = LiveChildren(idle.Pid());
  ASSERT_EQ(children.size(), 20u);
  const std::vector<std::string> expected = {"0=/dev/null", "1=/dev/null", "2=/dev/null"};
  for (pid_t child : children) EXPECT_EQ(Descriptors(child), expected) << "pid " << child;

  ASSERT_EQ(::kill(idle.Pid(), SIGTERM), 0);
  EXPECT_EQ(idle.Wait(std::chrono::seconds(10)), 0);
  EXPECT_TRUE(Eventually([&] { return AllGone(children); }));
}

TEST(Idle, ChildrenDieWithAKilledParentOrAtTheEndOfItsTime) {
  for (const char* seconds : {"60", "1"}) {
    Idle idle({"5", seconds});
    ASSERT_EQ(idle.ReadLine(std::chrono::seconds(30)), "ready 5");
    const std::vector<pid_t> children = LiveChildren(idle.Pid());
    ASSERT_EQ(children.size(), 5u);
    // With 60 seconds to run, SIGKILL ends the parent before it can clean up, so the children must
    // die without its help and its status is not checked. With 1 second it ends by itself and must
    // return 0.
    if (std::string(seconds) == "60") {
      ASSERT_EQ(::kill(idle.Pid(), SIGKILL), 0);
      idle.Wait(std::chrono::seconds(10));
    } else {
      EXPECT_EQ(idle.Wait(std::chrono::seconds(10)), 0);
    }
    EXPECT_TRUE(Eventually([&] { return AllGone(children); })) << seconds;
  }
}

TEST(Idle, RefusesArgumentsOutOfBounds) {
  // In order: no arguments, one missing, a zero count, zero seconds, too large a count, trailing
  // text and one argument too many. Each must end with status 2.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"10"}, {"0", "5"}, {"10", "0"}, {"5001", "5"}, {"10x", "5"}, {"10", "5", "1"}};
  for (const auto& args : cases) {
    Idle idle(args);
    EXPECT_EQ(idle.Wait(std::chrono::seconds(5)), 2) << ::testing::PrintToString(args);
  }
}

}  // namespace
