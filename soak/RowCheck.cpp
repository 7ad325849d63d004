#include "RowCheck.h"

#include <algorithm>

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
  if (row.size() != 9) return "not nine texts";
  const bool udp = row[0] == u"UDP";
  if (!udp && row[0] != u"TCP") return "unknown protocol";
  if (!IsAddress(row[1]) || !IsAddress(row[3])) return "bad address";
  if (!IsDecimal(row[2], 65535) || !IsDecimal(row[4], 65535)) return "bad port";
  if (udp) {
    if (!row[5].empty() || row[3] != u"0.0.0.0" || row[4] != u"0") return "bad UDP row";
  } else {
    const auto known = std::find(TcpStateNames.begin() + 1, TcpStateNames.end(), row[5]);
    if (known == TcpStateNames.end()) return "unknown state";
  }
  if (!IsDecimal(row[6], 0xFFFFFFFFull)) return "bad pid";
  if (!text::IsValidUtf16(row[7]) || !text::IsValidUtf16(row[8])) return "invalid UTF-16";
  return {};
}

}  // namespace soak
