// The three operations the refresh needs of a report list. Each window
// toolkit provides them over its own list; the refresh sees nothing else.
// A text is lent for the call: a list keeps a copy of what it keeps, in
// its own form (one block of rows, a line of UTF-8).
#pragma once

#include <string_view>

class ConnectionList {
 public:
  virtual ~ConnectionList() = default;

  // Removes every row.
  virtual void Clear() = 0;
  // Adds a row at the end with the text of the first column.
  virtual void AddRow(std::u16string_view caption) = 0;
  // Appends the next column's text to the last row.
  virtual void AppendSubText(std::u16string_view text) = 0;

 protected:
  ConnectionList() = default;
  ConnectionList(const ConnectionList&) = default;
  ConnectionList& operator=(const ConnectionList&) = default;
};
