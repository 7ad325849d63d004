// A list that prints each row as it is filled instead of keeping it: the
// list of vantro-rows. Lines are those of FormatRow, one per row.
#pragma once

#include <cstdio>
#include <string>

#include "core/ConnectionList.h"

class PrintedList final : public ConnectionList {
 public:
  explicit PrintedList(std::FILE* out) : out_(out) {}

  // Forgets what is not written yet. The refresh clears the list before
  // its first row, so nothing has been written by then.
  void Clear() override;
  void AddRow(std::u16string caption) override;
  void AppendSubText(std::u16string text) override;

  // Ends the last row and writes everything; false when the output failed.
  bool Finish();

 private:
  void WriteIfFull();

  std::FILE* out_;
  std::string pending_;
  bool inRow_ = false;
  bool failed_ = false;
};
