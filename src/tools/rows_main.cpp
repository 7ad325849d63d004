// Prints one refresh as lines of tab-separated texts, in UTF-8.
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/Refresh.h"
#include "tools/PrintedList.h"

int main() {
#if defined(__GLIBC__)
  // A run frees its large blocks (the socket records, the table the core
  // copies them from, the index of inodes) before it makes the next ones of
  // about the same size. Taken from the heap and kept there, instead of
  // being mapped afresh and handed back one by one, they are reused without
  // the kernel faulting in new pages for each: about a third of a run's
  // page faults at 100,000 endpoints.
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  PrintedList list(stdout);
  RefreshConnectionList(list);
  return list.Finish() ? 0 : 1;
}
