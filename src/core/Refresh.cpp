#include "core/Refresh.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "core/Columns.h"
#include "core/EnumerateConnections.h"
#include "core/InOrder.h"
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
  // Digits from the end of a buffer, made into the text at once.
  std::array<char16_t, 10> digits;
  std::size_t at = digits.size();
  do {
    digits[--at] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return {digits.data() + at, digits.size() - at};
}

// The descriptions one thread has met. A refresh's rows share a handful of
// executables: a thread finds them here, without taking the lock of the
// refresh's shared ones that every thread would wait on at every row.
class SeenDescriptions {
 public:
  explicit SeenDescriptions(Descriptions& shared) : shared_(shared) {}
  const std::u16string& Of(const std::u16string& fileName) {
    auto found = seen_.find(fileName);
    if (found == seen_.end()) found = seen_.emplace(fileName, shared_.Of(fileName)).first;
    return found->second;
  }

 private:
  Descriptions& shared_;
  std::unordered_map<std::u16string, std::u16string> seen_;
};

// The owning process's two texts, looked up once per row.
struct OwnerTexts {
  std::u16string executable;
  std::u16string other;
};

// The snapshot's names are shared by the threads that make the rows.
OwnerTexts ReadOwnerTexts(std::uint32_t processId, SnapshotNames& names,
                          SeenDescriptions& descriptions) {
  ProcessImage image = GetProcessImage(processId);
  OwnerTexts texts;
  // A file that is not the one its path names here has no description of
  // ours, as a deleted file has none.
  if (image.fileIsOurs) texts.other = descriptions.Of(image.path);
  if (!image.describedBy.empty()) texts.other = descriptions.Of(image.describedBy);
  texts.executable = std::move(image.path);
  if (IsBlank(texts.executable)) texts.executable = names.Find(processId);
  return texts;
}

std::u16string FieldText(Field field, const TConnection& conn, OwnerTexts& owner) {
  switch (field) {
    case Field::Protocol:
      return conn.Protocol != 0 ? u"UDP" : u"TCP";
    case Field::LocalAddress:
      return IpAddressToStr(conn.LocalAddress);
    case Field::LocalPort:
      return Decimal(RawPortToPort(conn.LocalRawPort));
    case Field::RemoteAddress:
      return IpAddressToStr(conn.RemoteAddress);
    case Field::RemotePort:
      return Decimal(RawPortToPort(conn.RemoteRawPort));
    case Field::State:
      return StateText(conn.ConnectionState);
    case Field::ProcessId:
      return Decimal(conn.ProcessID);
    case Field::Executable:
      return std::move(owner.executable);
    case Field::Other:
      return std::move(owner.other);
  }
  return {};
}

// Tells the OS, on every way out of the refresh, that its openings are done.
struct LookupsEnd {
  LookupsEnd() = default;
  LookupsEnd(const LookupsEnd&) = delete;
  LookupsEnd& operator=(const LookupsEnd&) = delete;
  ~LookupsEnd() { os::EndProcessLookups(); }
};

}  // namespace

void RefreshConnectionList(ConnectionList& list) {
  const LookupsEnd lookupsEnd;
  TConnectionArray connections;
  // Whatever rows were read are shown; a failed read just gives fewer.
  GetConnections(connections);
  const ProcessSnapshot snapshot;  // taken after the tables, released at the end
  SnapshotNames names(snapshot.Handle());
  Descriptions descriptions;

  list.Clear();
  // The rows' texts are made side by side (each opens its own process), and
  // go into the list in the table's order. The first column is the row's
  // caption; the others follow in the table's order, so every column of the
  // table gets its text.
  using RowTexts = std::array<std::u16string, kColumnCount>;
  const std::size_t helpers = inorder::HelperThreads();
  std::vector<SeenDescriptions> seen(helpers + 1, SeenDescriptions(descriptions));
  inorder::ComputeInOrder(
      connections.size(), helpers,
      [&](std::size_t worker, std::size_t row) {
        const TConnection& conn = connections[row];
        OwnerTexts owner = ReadOwnerTexts(conn.ProcessID, names, seen[worker]);
        RowTexts texts;
        for (std::size_t i = 0; i < kColumnCount; ++i) {
          texts[i] = FieldText(kColumns[i].field, conn, owner);
        }
        return texts;
      },
      [&](std::size_t /*row*/, RowTexts&& texts) {
        list.AddRow(std::move(texts[0]));
        for (std::size_t i = 1; i < kColumnCount; ++i) list.AppendSubText(std::move(texts[i]));
      });
}
