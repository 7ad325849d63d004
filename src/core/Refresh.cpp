#include "core/Refresh.h"

#include "core/EnumerateConnections.h"
#include "text/Utf.h"

namespace {

// Spaces and control characters, the characters a trim removes.
bool IsTrimmed(char16_t c) { return c <= u' '; }

bool IsBlank(const std::u16string& s) {
  for (char16_t c : s) {
    if (!IsTrimmed(c)) return false;
  }
  return true;
}

std::u16string Decimal(std::uint32_t value) {
  std::u16string out;
  text::AppendDecimal(out, value);
  return out;
}

}  // namespace

void RefreshConnectionList(TConnectionList& list) {
  TConnectionArray connections;
  // Whatever rows were read are shown; a failed read just gives fewer.
  GetConnections(connections);
  const ProcessSnapshot snapshot;  // taken after the tables, released at the end

  list.Clear();
  for (const TConnection& conn : connections) {
    const std::u16string modulePath = GetProcessFileName(conn.ProcessID);
    std::u16string exeText = modulePath;
    if (IsBlank(exeText)) exeText = GetSnapshotExeName(snapshot.Handle(), conn.ProcessID);
    std::u16string otherText = GetFileDescription(modulePath);

    list.AddRow(conn.Protocol != 0 ? u"UDP" : u"TCP");
    list.AppendSubText(IpAddressToStr(conn.LocalAddress));
    list.AppendSubText(Decimal(RawPortToPort(conn.LocalRawPort)));
    list.AppendSubText(IpAddressToStr(conn.RemoteAddress));
    list.AppendSubText(Decimal(RawPortToPort(conn.RemoteRawPort)));
    list.AppendSubText(StateText(conn.ConnectionState));
    list.AppendSubText(Decimal(conn.ProcessID));
    list.AppendSubText(std::move(exeText));
    list.AppendSubText(std::move(otherText));
  }
}
