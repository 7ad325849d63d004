// The process snapshot behind CreateToolhelp32Snapshot: the processes of the
// proc root at one moment. Listing them costs one directory read, made when
// a walk first goes past pid 0, so a refresh whose rows all have a path or
// no process (every row of another user's socket) never reads /proc twice.
// Each process is named when a walk first reaches it (its files read then,
// and the name kept for later walks), since reading the names of hundreds
// of processes costs more than the rest of a refresh, and a refresh that
// needs the names of a few stops walking there. Pid 0, the kernel's idle
// task, comes first with no name, as the system's process 0 heads a
// snapshot elsewhere: a lookup of pid 0 (every TIME_WAIT row's) ends at once. A process gone when
// it is reached, or whose pid the socket scan saw held by another, is left out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/OsApi.h"
#include "os/linux/Handles.h"
#include "os/linux/UniqueFd.h"

namespace linuxos {

class Snapshot final : public Object {
 public:
  // Opens the proc root, whose numeric directories the first walk past
  // pid 0 lists; nothing when the root cannot be opened.
  static std::unique_ptr<Snapshot> Take(const std::string& procRoot);

  // Copies the next entry into *out (the first one after `rewind`); false
  // past the end.
  bool Deliver(bool rewind, os::ProcessEntry32W* out);

 private:
  enum class State : std::uint8_t { Unread, Named, Gone };
  struct Entry {
    std::uint32_t pid;
    State state;
    std::uint32_t nameOffset;  // into names_, once Named
    std::uint32_t nameLength;  // at most kMaxPath - 1
    char dirName[12];          // the pid as the proc root spells it
  };

  // Adds an entry for every numeric directory of the proc root.
  void ListProcesses();
  // Reads the entry's files and names it, or marks it gone.
  void Name(Entry& entry);

  UniqueFd root_;
  std::vector<Entry> entries_;
  std::u16string names_;
  std::size_t cursor_ = 0;  // the entry Process32NextW delivers next
  bool listed_ = false;
};

}  // namespace linuxos
