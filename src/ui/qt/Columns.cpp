/*
 * Reads the column table line by line and gives up at the first malformed line. Text without any
 * column line gives an empty table, not nullopt.
 */
#include "ui/qt/Columns.h"

#include <charconv>

std::optional<std::vector<TColumn>> ParseColumns(std::string_view text) {
  std::vector<TColumn> columns;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    const std::size_t tab = line.find('\t');
    // A tab in front means an empty caption.
    if (tab == 0 || tab == std::string_view::npos) return std::nullopt;
    const std::string_view number = line.substr(tab + 1);
    TColumn column;
    column.caption = std::string(line.substr(0, tab));
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), column.width);
    // The number must fill the rest of the line, so "Name<TAB>120 " with its trailing blank is
    // refused, as are zero and overflow.
    if (error != std::errc() || end != number.data() + number.size() || column.width <= 0) {
      return std::nullopt;
    }
    columns.push_back(std::move(column));
  }
  return columns;
}
