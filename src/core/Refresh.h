// The program's one operation: read the endpoint tables, identify each
// owning process and replace the list's rows, one row per endpoint.
#pragma once

#include "core/ConnectionList.h"

void RefreshConnectionList(ConnectionList& list);
