#include "core/Refresh.h"

#include <array>

#include "core/Columns.h"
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

// What one refresh reads once and every row shares.
struct TRefreshState {
  TSnapshotNames& names;
  TDescriptions& descriptions;
};

// The owning process's two texts, looked up once per row.
struct TOwnerTexts {
  std::u16string executable;
  std::u16string other;
};

TOwnerTexts OwnerTexts(std::uint32_t processId, TRefreshState& state) {
  TProcessImage image = GetProcessImage(processId);
  TOwnerTexts texts;
  // A file that is not the one its path names here has no description of
  // ours, as a deleted file has none.
  if (image.fileIsOurs) texts.other = state.descriptions.Of(image.path);
  if (!image.describedBy.empty()) texts.other = state.descriptions.Of(image.describedBy);
  texts.executable = std::move(image.path);
  if (IsBlank(texts.executable)) texts.executable = state.names.Find(processId);
  return texts;
}

std::u16string FieldText(TField field, const TConnection& conn, TOwnerTexts& owner) {
  switch (field) {
    case TField::Protocol:
      return conn.Protocol != 0 ? u"UDP" : u"TCP";
    case TField::LocalAddress:
      return IpAddressToStr(conn.LocalAddress);
    case TField::LocalPort:
      return Decimal(RawPortToPort(conn.LocalRawPort));
    case TField::RemoteAddress:
      return IpAddressToStr(conn.RemoteAddress);
    case TField::RemotePort:
      return Decimal(RawPortToPort(conn.RemoteRawPort));
    case TField::State:
      return StateText(conn.ConnectionState);
    case TField::ProcessId:
      return Decimal(conn.ProcessID);
    case TField::Executable:
      return std::move(owner.executable);
    case TField::Other:
      return std::move(owner.other);
  }
  return {};
}

}  // namespace

void RefreshConnectionList(TConnectionList& list) {
  TConnectionArray connections;
  // Whatever rows were read are shown; a failed read just gives fewer.
  GetConnections(connections);
  const ProcessSnapshot snapshot;  // taken after the tables, released at the end
  TSnapshotNames names(snapshot.Handle());
  TDescriptions descriptions;
  TRefreshState state{names, descriptions};

  list.Clear();
  std::array<std::u16string, kColumnCount> texts;
  for (const TConnection& conn : connections) {
    TOwnerTexts owner = OwnerTexts(conn.ProcessID, state);
    for (std::size_t i = 0; i < kColumnCount; ++i) {
      texts[i] = FieldText(kColumns[i].field, conn, owner);
    }
    // The first column is the row's caption; the others follow in the
    // table's order, so every column of the table gets its text.
    list.AddRow(std::move(texts[0]));
    for (std::size_t i = 1; i < kColumnCount; ++i) list.AppendSubText(std::move(texts[i]));
  }
}
