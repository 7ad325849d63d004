// The three operations the refresh needs of a report list. Each window
// toolkit provides them over its own list; the refresh sees nothing else.
#pragma once

#include <string>

class ConnectionList {
 public:
  virtual ~ConnectionList() = default;

  // Removes every row.
  virtual void Clear() = 0;
  // Adds a row at the end with the text of the first column.
  virtual void AddRow(std::u16string caption) = 0;
  // Appends the next column's text to the last row.
  virtual void AppendSubText(std::u16string text) = 0;

 protected:
  ConnectionList() = default;
  ConnectionList(const ConnectionList&) = default;
  ConnectionList& operator=(const ConnectionList&) = default;
};
