// The test runner; started with kSleepArgument it is instead the child
// process that the snapshot tests look for.
#include <gtest/gtest.h>

#include <cstring>

#include "os/windows/Child.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kSleepArgument) == 0) {
    Sleep(120000);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
