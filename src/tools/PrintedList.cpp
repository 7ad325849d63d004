#include "tools/PrintedList.h"

#include "tools/RowText.h"

namespace {

// Rows are handed to the stream in pieces of about this size.
constexpr std::size_t kWriteBytes = std::size_t{64} * 1024;

}  // namespace

void PrintedList::Clear() {
  pending_.clear();
  inRow_ = false;
}

void PrintedList::AddRow(std::u16string caption) {
  if (inRow_) pending_.push_back('\n');
  WriteIfFull();
  AppendRowText(pending_, caption, true);
  inRow_ = true;
}

void PrintedList::AppendSubText(std::u16string text) {
  if (!inRow_) return;  // as a list: a sub-text needs a row
  AppendRowText(pending_, text, false);
}

void PrintedList::WriteIfFull() {
  if (pending_.size() < kWriteBytes) return;
  failed_ |= std::fwrite(pending_.data(), 1, pending_.size(), out_) != pending_.size();
  pending_.clear();
}

bool PrintedList::Finish() {
  if (inRow_) pending_.push_back('\n');
  inRow_ = false;
  failed_ |= std::fwrite(pending_.data(), 1, pending_.size(), out_) != pending_.size();
  pending_.clear();
  failed_ |= std::fflush(out_) != 0;
  return !failed_;
}
