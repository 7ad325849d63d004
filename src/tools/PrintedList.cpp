#include "tools/PrintedList.h"

#include <algorithm>
#include <cstring>

#include "tools/RowText.h"

namespace {

// Rows are handed to the stream in pieces of about this size.
constexpr std::size_t kWriteBytes = std::size_t{64} * 1024;

}  // namespace

void PrintedList::Clear() {
  used_ = 0;
  inRow_ = false;
}

void PrintedList::AddRow(std::u16string_view caption) {
  if (inRow_) Append('\n');
  WriteIfFull();
  Append(caption);
  inRow_ = true;
}

void PrintedList::AppendSubText(std::u16string_view text) {
  if (!inRow_) return;  // as a list: a sub-text needs a row
  Append('\t');
  Append(text);
}

void PrintedList::Grow(std::size_t bytes) {
  pending_.resize(std::max(pending_.size() * 2, used_ + bytes));
}

// The line's escapes and UTF-8 (tools/RowText.h), as AppendRowText makes
// them: the plain start straight into the room, the rest the long way.
void PrintedList::Append(std::u16string_view text) {
  const std::size_t plain = CopyPlainStart(Room(text.size()), text);
  used_ += plain;
  if (plain == text.size()) return;
  escaped_.clear();
  AppendEscaped(escaped_, text.substr(plain));
  std::memcpy(Room(escaped_.size()), escaped_.data(), escaped_.size());
  used_ += escaped_.size();
}

void PrintedList::WriteIfFull() {
  if (used_ < kWriteBytes) return;
  failed_ |= std::fwrite(pending_.data(), 1, used_, out_) != used_;
  used_ = 0;
}

bool PrintedList::Finish() {
  if (inRow_) Append('\n');
  inRow_ = false;
  failed_ |= std::fwrite(pending_.data(), 1, used_, out_) != used_;
  used_ = 0;
  failed_ |= std::fflush(out_) != 0;
  return !failed_;
}
