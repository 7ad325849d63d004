// Prints one refresh as lines of tab-separated texts, in UTF-8.
#include <cstdio>
#include <string>

#include "core/Refresh.h"
#include "tools/PlainList.h"

int main() {
  TPlainList list;
  RefreshConnectionList(list);
  std::string out;
  for (const auto& row : list.Rows()) {
    out += FormatRow(row);
    out.push_back('\n');
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
