// Large buffers that a refresh writes from end to end (the socket-owner
// table, the endpoint lists: megabytes at 100,000 sockets) ask for
// transparent huge pages, which a system in THP's "madvise" mode (Debian's
// default) gives only to memory that asks: one page fault per 2 MiB instead
// of 512. On a virtual machine a 4 KiB fault costs more than writing the
// page (3 µs against 0.1 µs measured here), so the faults of a fresh buffer
// were a tenth of an unprivileged refresh. Only a hint: without THP, or for
// a buffer smaller than a huge page, nothing changes.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace linuxos {

// Advises the whole huge pages inside [begin, begin + bytes), before the
// buffer is first written.
inline void AdviseHugePages(void* begin, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (begin == nullptr) return;
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t skip = (kHuge - first % kHuge) % kHuge;  // to the first whole one
  if (bytes <= skip) return;
  const std::size_t whole = static_cast<std::size_t>((bytes - skip) / kHuge * kHuge);
  if (whole != 0) ::madvise(static_cast<std::byte*>(begin) + skip, whole, MADV_HUGEPAGE);
}

}  // namespace linuxos
