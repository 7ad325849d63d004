// A list that prints each row as it is filled instead of keeping it: the
// list of vantro-rows. Lines are those of FormatRow, one per row.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/ConnectionList.h"

class PrintedList final : public ConnectionList {
 public:
  explicit PrintedList(std::FILE* out) : out_(out) {}

  // Forgets what is not written yet. The refresh clears the list before
  // its first row, so nothing has been written by then.
  void Clear() override;
  void AddRow(std::u16string_view caption) override;
  void AppendSubText(std::u16string_view text) override;

  // Ends the last row and writes everything; false when the output failed.
  bool Finish();

 private:
  // Where `bytes` more may be written after what is filled.
  char* Room(std::size_t bytes) {
    if (pending_.size() - used_ < bytes) Grow(bytes);
    return pending_.data() + used_;
  }
  void Grow(std::size_t bytes);
  void Append(char c) {
    *Room(1) = c;
    ++used_;
  }
  void Append(std::u16string_view text);
  void WriteIfFull();

  std::FILE* out_;
  // The lines not written yet: filled up to used_, the rest is room, so a
  // text is copied in without growing the string at every piece.
  std::string pending_;
  std::size_t used_ = 0;
  std::string escaped_;  // the part of a text that is not plain, escaped
  bool inRow_ = false;
  bool failed_ = false;
};
