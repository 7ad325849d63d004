// Prints one refresh as lines of tab-separated texts, in UTF-8.
#include <cstdio>

#include "core/Refresh.h"
#include "tools/PrintedList.h"

int main() {
  PrintedList list(stdout);
  RefreshConnectionList(list);
  return list.Finish() ? 0 : 1;
}
