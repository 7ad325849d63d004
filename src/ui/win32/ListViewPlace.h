// The user's place in ListView1 (current row, selection, first row in view)
// read before a refresh and put back after it, where the rule of
// ui/common/ListPlace.h finds their connections among the new rows.
#pragma once

#include "ui/common/ListPlace.h"
#include "ui/win32/Controls.h"

[[nodiscard]] ListPlace ReadPlace(const ListView& view);
// Makes `place` the list's current row (the anchor of Shift selections
// too), selection and first row in view.
void ApplyPlace(const ListView& view, const ListPlace& place);
