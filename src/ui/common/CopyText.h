// What both windows put on the clipboard for "copy the selected rows": one
// line per row as vantro-rows prints it (tools/RowText.h: texts separated by
// tabs, tab, newline, carriage return and backslash escaped), a row with
// fewer texts still has one per column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/common/RowStore.h"

// The given rows of `store` in the given order, each line ended by
// `lineEnd` ("\n" for Qt, "\r\n" on Windows). Rows out of range are skipped.
[[nodiscard]] std::u16string CopyText(const RowStore& store, const std::vector<int>& rows,
                                      std::string_view lineEnd);
