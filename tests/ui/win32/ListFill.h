// Fills for the list that need no machine: rows "row N" whose texts name
// their row and column, with a tab and a backslash in the last column,
// which copying escapes. A row's texts depend only on N, so a fill from
// another first N holds the same connections moved up or down.
#pragma once

#include <string>

#include "core/Columns.h"
#include "core/ConnectionList.h"
#include "text/Utf.h"
#include "tools/PlainList.h"

inline PlainList::Row RowTexts(int row) {
  const std::u16string number = text::Utf8ToUtf16(std::to_string(row));
  PlainList::Row texts{u"row " + number};
  for (std::size_t column = 1; column + 1 < kColumnCount; ++column) {
    texts.push_back(number + u":" + text::Utf8ToUtf16(std::to_string(column)));
  }
  texts.push_back(u"tab\there \\ " + number);
  return texts;
}

// Rows First .. First + Count - 1.
template <int First, int Count>
void FillRange(ConnectionList& list) {
  list.Clear();
  for (int row = First; row < First + Count; ++row) {
    const PlainList::Row texts = RowTexts(row);
    list.AddRow(texts[0]);
    for (std::size_t column = 1; column < texts.size(); ++column) list.AppendSubText(texts[column]);
  }
}

template <int Count>
void FillRows(ConnectionList& list) {
  FillRange<0, Count>(list);
}
