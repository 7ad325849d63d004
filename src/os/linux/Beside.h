// A task run on a thread of its own while the caller goes on with other
// work: the reads of a refresh that do not depend on each other (the fd
// directories of different processes, the TCP and UDP dumps) are system
// calls the kernel can serve on two cores at once.
#pragma once

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace linuxos {

class Beside {
 public:
  // When no thread can be had, the task waits and Join runs it on the
  // caller's thread: the work is done either way, only not side by side.
  explicit Beside(std::function<void()> task) : task_(std::move(task)) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  Beside(Beside&&) = delete;
  Beside& operator=(Beside&&) = delete;
  // Waits for the task; what it threw is dropped (the caller is leaving on
  // an exception of its own).
  ~Beside() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the task to end, and throws what it threw.
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    } else if (task_) {
      Run();
    }
    task_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void Run() {
    try {
      task_();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  std::function<void()> task_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace linuxos
