// Socket inode -> the lowest pid holding it, for the sockets of the tables
// being read. Their inodes are entered first, which also finds a socket a
// dump listed twice; the fd scan then claims them and passes over every
// other socket it meets (local sockets, other protocols), so the table is
// sized once for the tables and never grows while processes are scanned.
// Open addressing over one array: a read of 100,000 sockets allocates (and
// the kernel maps in) one block instead of one per socket.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "os/linux/HugePages.h"

namespace linuxos {

class InodeOwners {
 public:
  InodeOwners() : InodeOwners(0) {}
  explicit InodeOwners(std::size_t expected) {
    std::size_t slots = 16;
    while (slots < expected * 2) slots *= 2;
    slots_ = Allocate(slots);
    size_ = slots;
  }

  // Enters a socket with no holder yet. False when it was entered already,
  // and for inode 0, which marks a free slot and is never entered.
  bool Enter(std::uint64_t inode) {
    if (inode == 0) return false;
    if ((used_ + 1) * 2 > size_) Grow();
    Slot& slot = slots_[Position(inode)];
    if (slot.inode != 0) return false;
    slot.inode = inode;
    ++used_;
    return true;
  }

  // A process holds `inode`: kept when the socket was entered and no lower
  // pid holds it. Pid 0 is never an owner. Safe to call from several
  // threads at once, while nothing is entered. True when the socket was entered
  // (and the pid is not 0), so the scan needs no second lookup.
  bool Claim(std::uint64_t inode, std::uint32_t pid) {
    if (inode == 0 || pid == 0) return false;
    Slot& slot = slots_[Position(inode)];
    if (slot.inode != inode) return false;
    // Processes are scanned side by side, and two of them (a parent and
    // its child) may hold one socket: the lowest pid wins in any order.
    std::atomic_ref<std::uint32_t> owner(slot.pid);
    std::uint32_t seen = owner.load(std::memory_order_relaxed);
    while ((seen == 0 || pid < seen) &&
           !owner.compare_exchange_weak(seen, pid, std::memory_order_relaxed)) {
    }
    return true;
  }

  // The lowest pid seen holding `inode`, or 0.
  [[nodiscard]] std::uint32_t Owner(std::uint64_t inode) const {
    if (inode == 0) return 0;
    const Slot& slot = slots_[Position(inode)];
    return slot.inode == inode ? slot.pid : 0;
  }

  // For a later read of the same sockets: false when that read has listed
  // `inode` already, or it was never entered. A table serves one such read.
  bool Relist(std::uint64_t inode) {
    if (inode == 0) return false;
    Slot& slot = slots_[Position(inode)];
    if (slot.inode != inode || slot.relisted) return false;
    slot.relisted = true;
    return true;
  }

  // Whether `inode` was entered.
  [[nodiscard]] bool Contains(std::uint64_t inode) const {
    return inode != 0 && slots_[Position(inode)].inode == inode;
  }

  [[nodiscard]] std::size_t Size() const { return used_; }

 private:
  struct Slot {
    std::uint64_t inode = 0;
    std::uint32_t pid = 0;
    bool relisted = false;  // in what would be padding
  };

  // The slot holding `inode`, or the free one where it would go.
  [[nodiscard]] std::size_t Position(std::uint64_t inode) const {
    const std::size_t mask = size_ - 1;
    // Inode numbers are mostly consecutive: spread them over the table.
    std::size_t i = static_cast<std::size_t>((inode * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
    while (slots_[i].inode != 0 && slots_[i].inode != inode) i = (i + 1) & mask;
    return i;
  }

  struct Free {
    void operator()(Slot* slots) const { std::free(slots); }
  };
  using Slots = std::unique_ptr<Slot[], Free>;

  // All zero, which is an empty slot. Memory fresh from the system is zero
  // already, and calloc knows it: nothing writes the table before the
  // sockets go in (a vector would, slot by slot, and fault in every page
  // of it before its first use), and its pages can be huge ones.
  static Slots Allocate(std::size_t size) {
    auto* slots = static_cast<Slot*>(std::calloc(size, sizeof(Slot)));
    if (slots == nullptr) throw std::bad_alloc();
    AdviseHugePages(slots, size * sizeof(Slot));
    return Slots(slots);
  }

  void Grow() {
    Slots old = std::exchange(slots_, Allocate(size_ * 2));
    const std::size_t oldSize = std::exchange(size_, size_ * 2);
    for (std::size_t i = 0; i < oldSize; ++i) {
      if (old[i].inode != 0) slots_[Position(old[i].inode)] = old[i];
    }
  }

  Slots slots_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

}  // namespace linuxos
