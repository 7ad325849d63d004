// Where the user is in the connection list, carried across a refresh that
// replaces every row. A row is the same connection in the new rows when its
// protocol, local address and port, remote address and port and process id
// read the same; the state, the executable and the description may change
// without making it another connection.
//
// - Selected rows follow their connections; rows whose connection is gone
//   drop out of the selection.
// - The current row follows its connection and keeps its place on screen.
//   When its connection is gone, the current row keeps its number, clamped
//   to the rows there are now, and the view does not scroll; it stays
//   selected only when it was and no other selected row was kept, so a kept
//   selection never gains an unrelated row.
// - Noted rows that read the same go to the new rows that read so, in order.
//
// Both windows use this one rule; nothing here knows a toolkit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The rows' texts by row and column, as a window's row store holds them.
class RowSource {
 public:
  virtual ~RowSource() = default;
  [[nodiscard]] virtual std::size_t RowCount() const = 0;
  [[nodiscard]] virtual std::u16string_view Text(std::size_t row, std::size_t column) const = 0;

 protected:
  RowSource() = default;
  RowSource(const RowSource&) = default;
  RowSource& operator=(const RowSource&) = default;
};

struct ListPlace {
  int current = -1;           // -1: no current row
  std::vector<int> selected;  // ascending, each row once
  int top = 0;                // the first row in view

  [[nodiscard]] bool IsSelected(int row) const;
  friend bool operator==(const ListPlace&, const ListPlace&) = default;
};

class FollowedRows {
 public:
  FollowedRows() = default;
  // Notes which connections `place` names in `before`, the rows shown now.
  // Only those rows' texts are copied.
  FollowedRows(ListPlace place, const RowSource& before);

  // The place in `after`, the rows of the refresh.
  [[nodiscard]] ListPlace Find(const RowSource& after) const;

 private:
  struct Noted {
    std::size_t keyBegin;  // in keys_
    std::size_t keyEnd;
    bool selected;
    bool current;
  };

  ListPlace place_;
  std::u16string keys_;
  std::vector<Noted> noted_;  // ascending by the row they were noted from
};

// The texts that make up a row's connection, one after another, each
// preceded by its length, in `key` (which is emptied first).
void ConnectionKey(const RowSource& rows, std::size_t row, std::u16string& key);
