#include "core/Refresh.h"

#include <algorithm>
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

void AssignDecimal(std::u16string& text, std::uint32_t value) {
  // Digits from the end of a buffer, made into the text at once.
  std::array<char16_t, 10> digits;
  std::size_t at = digits.size();
  do {
    digits[--at] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  text.assign(digits.data() + at, digits.size() - at);
}

// What one thread making rows has looked up. A refresh's rows share a
// handful of executables and owners (every row of another user's socket
// has pid 0): a thread finds them here, without taking the lock of the
// refresh's shared lookups, which every thread would wait on at every row.
class SeenLookups {
 public:
  SeenLookups(SnapshotNames& names, Descriptions& descriptions)
      : names_(names), descriptions_(descriptions) {}

  const std::u16string& Description(const std::u16string& fileName) {
    auto found = descriptions_.seen.find(fileName);
    if (found == descriptions_.seen.end()) {
      found = descriptions_.seen.emplace(fileName, descriptions_.shared.Of(fileName)).first;
    }
    return found->second;
  }

  const std::u16string& Name(std::uint32_t processId) {
    auto found = names_.seen.find(processId);
    if (found == names_.seen.end()) {
      found = names_.seen.emplace(processId, names_.shared.Find(processId)).first;
    }
    return found->second;
  }

 private:
  template <typename Shared, typename Key>
  struct Seen {
    explicit Seen(Shared& from) : shared(from) {}
    Shared& shared;
    std::unordered_map<Key, std::u16string> seen;
  };
  Seen<SnapshotNames, std::uint32_t> names_;
  Seen<Descriptions, std::u16string> descriptions_;
};

const std::u16string kNoDescription;

// The owning process's two texts, looked up once per row. The description
// is the one the thread's lookups keep, copied only into the row's place.
struct OwnerTexts {
  std::u16string executable;
  const std::u16string* other = &kNoDescription;
};

OwnerTexts ReadOwnerTexts(std::uint32_t processId, SeenLookups& seen) {
  ProcessImage image = GetProcessImage(processId);
  OwnerTexts texts;
  // A file that is not the one its path names here has no description of
  // ours, as a deleted file has none.
  if (image.fileIsOurs) texts.other = &seen.Description(image.path);
  if (!image.describedBy.empty()) texts.other = &seen.Description(image.describedBy);
  texts.executable = std::move(image.path);
  if (IsBlank(texts.executable)) texts.executable = seen.Name(processId);
  return texts;
}

// Writes the field's text over the one an earlier row left in `text`.
void AssignFieldText(std::u16string& text, Field field, const TConnection& conn,
                     OwnerTexts& owner) {
  switch (field) {
    case Field::Protocol:
      text.assign(conn.Protocol != 0 ? u"UDP" : u"TCP");
      return;
    case Field::LocalAddress:
      AssignIpAddress(text, conn.LocalAddress);
      return;
    case Field::LocalPort:
      AssignDecimal(text, RawPortToPort(conn.LocalRawPort));
      return;
    case Field::RemoteAddress:
      AssignIpAddress(text, conn.RemoteAddress);
      return;
    case Field::RemotePort:
      AssignDecimal(text, RawPortToPort(conn.RemoteRawPort));
      return;
    case Field::State:
      AssignStateText(text, conn.ConnectionState);
      return;
    case Field::ProcessId:
      AssignDecimal(text, conn.ProcessID);
      return;
    case Field::Executable:
      text = std::move(owner.executable);
      return;
    case Field::Other:
      text.assign(*owner.other);
      return;
  }
  text.clear();
}

// Below this many rows with a process to open, the rows are made on the
// calling thread alone: starting a helper would cost more than it saves.
constexpr std::size_t kOwnedRowsWorthSharing = 2 * inorder::kBlockRows;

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
  // Only the openings of the rows' processes are worth sharing out: a row
  // of no process (another user's socket, TIME_WAIT) costs less than
  // handing it to another thread.
  const auto owned = std::count_if(connections.begin(), connections.end(),
                                   [](const TConnection& c) { return c.ProcessID != 0; });
  const std::size_t helpers =
      static_cast<std::size_t>(owned) >= kOwnedRowsWorthSharing ? inorder::HelperThreads() : 0;
  std::vector<SeenLookups> seen(helpers + 1, SeenLookups(names, descriptions));
  inorder::ComputeInOrder<RowTexts>(
      connections.size(), helpers,
      [&](std::size_t worker, std::size_t row, RowTexts& texts) {
        const TConnection& conn = connections[row];
        OwnerTexts owner = ReadOwnerTexts(conn.ProcessID, seen[worker]);
        for (std::size_t i = 0; i < kColumnCount; ++i) {
          AssignFieldText(texts[i], kColumns[i].field, conn, owner);
        }
      },
      [&](std::size_t /*row*/, const RowTexts& texts) {
        list.AddRow(texts[0]);
        for (std::size_t i = 1; i < kColumnCount; ++i) list.AppendSubText(texts[i]);
      });
}
