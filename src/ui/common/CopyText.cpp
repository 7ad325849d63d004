#include "ui/common/CopyText.h"

#include "text/Utf.h"
#include "tools/RowText.h"

std::u16string CopyText(const RowStore& store, const std::vector<int>& rows,
                        std::string_view lineEnd) {
  // Made as the UTF-8 lines vantro-rows prints, so the two never differ.
  std::string lines;
  for (const int row : rows) {
    if (row < 0 || static_cast<std::size_t>(row) >= store.RowCount()) continue;
    for (std::size_t column = 0; column < kColumnCount; ++column) {
      AppendRowText(lines, store.Text(static_cast<std::size_t>(row), column), column == 0);
    }
    lines += lineEnd;
  }
  return text::Utf8ToUtf16(lines);
}
