// Connection and process churn on loopback for the soak: connections opened
// and closed continuously (leaving TIME_WAIT behind), and short-lived child
// processes that hold sockets while they live. Runs in its own process.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace soak {

struct ChurnReport {
  std::uint64_t connections = 0;  // connect/accept/close cycles completed
  std::uint64_t timeWait = 0;     // of those, closed gracefully into TIME_WAIT
  std::uint64_t processes = 0;    // short-lived socket holders started
  double seconds = 0;             // how long the churn ran
};

// Starts the churn in a child process that dies with its parent. Returns the
// child's pid and a descriptor its final report is read from, or -1.
pid_t StartChurn(int seconds, int* reportFd);

// Stops the churn child and reads its report.
ChurnReport StopChurn(pid_t child, int reportFd);

}  // namespace soak
