// Socket inode -> the lowest pid holding it: what one pass over every
// process's descriptors learns. Open addressing over one array sized for the
// table being read, so a scan of 100,000 sockets allocates once instead of
// once a socket; it doubles when the machine holds more sockets than that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace linuxos {

class InodeOwners {
 public:
  InodeOwners() : InodeOwners(0) {}
  explicit InodeOwners(std::size_t expected) {
    std::size_t slots = 16;
    while (slots < expected * 2) slots *= 2;
    slots_.resize(slots);
  }

  // Pid 0 is never an owner, and inode 0 marks a free slot: neither is kept.
  void Add(std::uint64_t inode, std::uint32_t pid) {
    if (inode == 0 || pid == 0) return;
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = slots_[Position(inode)];
    if (slot.inode == 0) {
      slot = {inode, pid};
      ++used_;
    } else if (pid < slot.pid) {
      slot.pid = pid;
    }
  }

  // The lowest pid seen holding `inode`, or 0.
  [[nodiscard]] std::uint32_t Owner(std::uint64_t inode) const {
    if (inode == 0) return 0;
    const Slot& slot = slots_[Position(inode)];
    return slot.inode == inode ? slot.pid : 0;
  }

  [[nodiscard]] std::size_t Size() const { return used_; }

 private:
  struct Slot {
    std::uint64_t inode = 0;
    std::uint32_t pid = 0;
  };

  // The slot holding `inode`, or the free one where it would go.
  [[nodiscard]] std::size_t Position(std::uint64_t inode) const {
    const std::size_t mask = slots_.size() - 1;
    // Inode numbers are mostly consecutive: spread them over the table.
    std::size_t i = static_cast<std::size_t>((inode * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
    while (slots_[i].inode != 0 && slots_[i].inode != inode) i = (i + 1) & mask;
    return i;
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.inode != 0) Add(slot.inode, slot.pid);
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace linuxos
