// What the soak keeps present besides the churn: a listener whose executable
// lies under a FUSE mount that never answers, and a listener in a mount
// namespace of its own. Each is left out, with the reason printed, where
// the machine or the user's rights do not allow it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct ExtraListener {
  std::string what;     // for messages
  std::uint16_t port;   // listening on 127.0.0.1
  std::u16string path;  // what its row's executable column must show
  pid_t pid;
};

class Extras {
 public:
  Extras();
  ~Extras();
  Extras(const Extras&) = delete;
  Extras& operator=(const Extras&) = delete;

  [[nodiscard]] const std::vector<ExtraListener>& Listeners() const { return listeners_; }

 private:
  void StartHungMount();
  void StartNamespaced();

  std::string dir_;
  int fuse_ = -1;
  bool mounted_ = false;
  std::vector<ExtraListener> listeners_;
};

// Empty when the refresh showed the listener as it must, else what is wrong.
std::string ExtraProblem(const ExtraListener& listener,
                         const std::vector<std::vector<std::u16string>>& rows);

}  // namespace soak
