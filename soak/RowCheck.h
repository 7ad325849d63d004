// What a well-formed row looks like: nine texts, a known protocol, a state
// text of the table (empty for UDP), dotted-quad addresses, ports 0 to 65535
// and a decimal pid, all in plain decimal.
#pragma once

#include <string>
#include <vector>

namespace soak {

// Empty when the row is well formed, else what is wrong with it.
std::string RowProblem(const std::vector<std::u16string>& row);

}  // namespace soak
