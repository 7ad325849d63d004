// The columns of ListView1 as the window description lists them: one line
// per column, "caption<TAB>width", widths in pixels at 96 dpi.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TColumn {
  std::string caption;  // UTF-8
  int width = 0;
};

// Lines starting with '#' and empty lines are skipped. Any malformed line
// makes the whole table invalid.
std::optional<std::vector<TColumn>> ParseColumns(std::string_view text);
