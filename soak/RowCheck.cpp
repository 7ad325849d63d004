/*
 * Checks one refreshed row text by text and returns the first problem found. RowProblem checks the
 * column count before it indexes anything, then uses IsDecimal and IsAddress for the numeric
 * texts; what State and the remote columns may hold depends on the protocol.
 */
#include "RowCheck.h"

#include <algorithm>

#include "core/Columns.h"
#include "core/EnumerateConnections.h"
#include "text/Utf.h"

namespace soak {
namespace {

// Plain decimal: digits only, no leading zero, at most `max`.
bool IsDecimal(const std::u16string& s, unsigned long long max) {
  if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == u'0')) return false;
  unsigned long long value = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
    // Stopping at the first value above max also prevents overflow: with the largest max used,
    // 4294967295, the next step gives at most 42949672959, which fits 64 bits.
    if (value > max) return false;
  }
  return true;
}

bool IsAddress(const std::u16string& s) {
  std::size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = part < 3 ? s.find(u'.', start) : s.size();
    if (dot == std::u16string::npos) return false;
    if (!IsDecimal(s.substr(start, dot - start), 255)) return false;
    start = dot + 1;
  }
  return start == s.size() + 1;
}

}  // namespace

std::string RowProblem(const std::vector<std::u16string>& row) {
  if (row.size() != kColumnCount) return "not one text per column";
  const bool udp = row[ColumnOf(Field::Protocol)] == u"UDP";
  if (!udp && row[ColumnOf(Field::Protocol)] != u"TCP") return "unknown protocol";
  if (!IsAddress(row[ColumnOf(Field::LocalAddress)]) ||
      !IsAddress(row[ColumnOf(Field::RemoteAddress)]))
    return "bad address";
  if (!IsDecimal(row[ColumnOf(Field::LocalPort)], 65535) ||
      !IsDecimal(row[ColumnOf(Field::RemotePort)], 65535))
    return "bad port";
  if (udp) {
    if (!row[ColumnOf(Field::State)].empty() || row[ColumnOf(Field::RemoteAddress)] != u"0.0.0.0" ||
        row[ColumnOf(Field::RemotePort)] != u"0")
      return "bad UDP row";
  } else {
    // The search starts at the second name, so the table's first entry does not count as a known
    // state.
    const auto known =
        std::find(TcpStateNames.begin() + 1, TcpStateNames.end(), row[ColumnOf(Field::State)]);
    if (known == TcpStateNames.end()) return "unknown state";
  }
  if (!IsDecimal(row[ColumnOf(Field::ProcessId)], 0xFFFFFFFFull)) return "bad pid";
  if (!text::IsValidUtf16(row[ColumnOf(Field::Executable)]) ||
      !text::IsValidUtf16(row[ColumnOf(Field::Other)]))
    return "invalid UTF-16";
  return {};
}

}  // namespace soak
