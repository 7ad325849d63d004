// The process snapshot behind CreateToolhelp32Snapshot: every process of the
// proc root at one moment (less any pid given to a new process since the
// socket scan saw it), stored compactly (names in one UTF-16 buffer) so
// that walking it per row copies little.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/OsApi.h"
#include "os/linux/Handles.h"

namespace linuxos {

class Snapshot final : public Object {
 public:
  struct Entry {
    std::uint32_t pid;
    std::uint32_t nameOffset;  // into names_
    std::uint32_t nameLength;  // at most kMaxPath - 1
  };

  // Reads every numeric directory of the proc root.
  static std::unique_ptr<Snapshot> Take(const std::string& procRoot);

  // Copies the next entry into *out (the first one after `rewind`); false
  // past the end.
  bool Deliver(bool rewind, os::ProcessEntry32W* out);

 private:
  void Add(std::uint32_t pid, const std::u16string& name);

  std::vector<Entry> entries_;
  std::u16string names_;
  std::size_t cursor_ = 0;  // the entry Process32NextW delivers next
};

}  // namespace linuxos
