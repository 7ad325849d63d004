// The rows' texts as the list, the clipboard and the info tips ask for them.
#include <algorithm>
#include <cstring>

#include "core/Columns.h"
#include "ui/common/CopyText.h"
#include "ui/win32/Form1.h"

namespace {

// Room left and right of a cell's text, at 96 dpi.
constexpr int kCellPadding = 12;

std::u16string_view CellText(const RowStore& rows, int row, int column) {
  if (row < 0 || column < 0) return {};
  return rows.Text(static_cast<std::size_t>(row), static_cast<std::size_t>(column));
}

// Copies as much of `text` as fits, NUL-terminated.
void CopyInto(wchar_t* buffer, int capacity, std::u16string_view text) {
  if (buffer == nullptr || capacity <= 0) return;
  const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(buffer, text.data(), count * sizeof(wchar_t));
  buffer[count] = L'\0';
}

// A block of global memory the clipboard takes over once it is handed in.
class GlobalText {
 public:
  explicit GlobalText(const std::u16string& text)
      : memory_(GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
    if (memory_ == nullptr) return;
    void* bytes = GlobalLock(memory_);
    if (bytes == nullptr) return;
    std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory_);
    filled_ = true;
  }
  ~GlobalText() {
    if (memory_ != nullptr) GlobalFree(memory_);
  }
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;

  [[nodiscard]] bool Filled() const { return filled_; }
  HGLOBAL Release() { return std::exchange(memory_, nullptr); }

 private:
  HGLOBAL memory_;
  bool filled_ = false;
};

class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != 0) {}
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  [[nodiscard]] bool Open() const { return open_; }

 private:
  bool open_;
};

// The text onto the clipboard as Unicode text; false when it could not be put there.
bool PutOnClipboard(HWND owner, const std::u16string& text) {
  GlobalText block(text);
  const OpenedClipboard clipboard(owner);
  if (!block.Filled() || !clipboard.Open() || EmptyClipboard() == 0) return false;
  return SetClipboardData(CF_UNICODETEXT, block.Release()) != nullptr;
}

}  // namespace

void TForm1::GiveRowText(NMLVDISPINFOW& info) const {
  if ((info.item.mask & LVIF_TEXT) == 0) return;
  CopyInto(info.item.pszText, info.item.cchTextMax,
           CellText(rows_, info.item.iItem, info.item.iSubItem));
}

bool TForm1::CopySelection() const {
  std::vector<int> selected;
  for (int row = ListView1.NextItem(-1, LVNI_SELECTED); row >= 0;
       row = ListView1.NextItem(row, LVNI_SELECTED)) {
    selected.push_back(row);
  }
  const std::u16string lines = CopyText(rows_, selected, "\r\n");  // the clipboard's line end
  if (lines.empty()) return false;
  return PutOnClipboard(hwnd_, lines);
}

bool TForm1::CopyCell(int row, int column) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.RowCount() || column < 0 ||
      static_cast<std::size_t>(column) >= kColumnCount) {
    return false;
  }
  // The text as the cell holds it, unescaped: one cell is one value.
  return PutOnClipboard(hwnd_, std::u16string(CellText(rows_, row, column)));
}

std::wstring TForm1::CutText(int row, int column) const {
  const std::u16string_view text = CellText(rows_, row, column);
  if (text.empty()) return {};
  const std::wstring full(text.begin(), text.end());
  const int needed = ListView1.StringWidth(full.c_str()) + Scale(kCellPadding);
  if (needed <= ListView1.ColumnWidth(column)) return {};
  return full;
}

void TForm1::GiveInfoTip(NMLVGETINFOTIPW& tip) const {
  // The tip is asked for a row; the column is the one under the pointer.
  POINT point{};
  GetCursorPos(&point);
  ScreenToClient(ListView1.Handle(), &point);
  const auto [row, column] = ListView1.CellAt(point);
  const std::wstring full = CutText(tip.iItem, row == tip.iItem ? column : 0);
  if (full.empty()) return;
  // The list may already hold the row's caption there: replace it.
  CopyInto(tip.pszText, tip.cchTextMax,
           std::u16string_view(reinterpret_cast<const char16_t*>(full.data()), full.size()));
}
