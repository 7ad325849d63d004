// The rule that carries the selection and the current row across a refresh,
// as both windows use it: a table of refreshes, each with where the user was
// and where the rule must put them in the new rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/Columns.h"
#include "ui/common/ListPlace.h"

// How a failing case shows a place; found by argument lookup, so beside the
// type rather than in this file's unnamed namespace.
void PrintTo(const ListPlace& p, std::ostream* os) {
  *os << "current " << p.current << ", top " << p.top << ", selected {";
  for (const int row : p.selected) *os << ' ' << row;
  *os << " }";
}

namespace {

using TRow = std::array<std::u16string, kColumnCount>;

class TRows final : public RowSource {
 public:
  explicit TRows(std::vector<TRow> rows) : rows_(std::move(rows)) {}
  [[nodiscard]] std::size_t RowCount() const override { return rows_.size(); }
  [[nodiscard]] std::u16string_view Text(std::size_t row, std::size_t column) const override {
    return rows_.at(row).at(column);
  }

 private:
  std::vector<TRow> rows_;
};

std::u16string Number(unsigned n) {
  const std::string s = std::to_string(n);
  return {s.begin(), s.end()};
}

// A TCP connection from local port `port` owned by `pid`, in `state`.
TRow Tcp(unsigned port, unsigned pid = 100, const char16_t* state = u"ESTABLISHED") {
  TRow row;
  row[ColumnOf(Field::Protocol)] = u"TCP";
  row[ColumnOf(Field::LocalAddress)] = u"127.0.0.1";
  row[ColumnOf(Field::LocalPort)] = Number(port);
  row[ColumnOf(Field::RemoteAddress)] = u"127.0.0.1";
  row[ColumnOf(Field::RemotePort)] = u"40000";
  row[ColumnOf(Field::State)] = state;
  row[ColumnOf(Field::ProcessId)] = Number(pid);
  row[ColumnOf(Field::Executable)] = u"/usr/bin/server";
  row[ColumnOf(Field::Other)] = u"a server / Debian";
  return row;
}

// Connections on ports first..first+count-1.
std::vector<TRow> Ports(unsigned first, unsigned count) {
  std::vector<TRow> rows;
  for (unsigned i = 0; i < count; ++i) rows.push_back(Tcp(first + i));
  return rows;
}

std::vector<TRow> Without(std::vector<TRow> rows, std::initializer_list<unsigned> ports) {
  std::erase_if(rows, [&](const TRow& row) {
    return std::ranges::any_of(
        ports, [&](unsigned port) { return row[ColumnOf(Field::LocalPort)] == Number(port); });
  });
  return rows;
}

std::vector<TRow> Joined(std::vector<TRow> a, const std::vector<TRow>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<TRow> Reversed(std::vector<TRow> rows) {
  std::reverse(rows.begin(), rows.end());
  return rows;
}

std::vector<TRow> Changed(std::vector<TRow> rows, std::size_t row, std::size_t column,
                          const char16_t* text) {
  rows.at(row).at(column) = text;
  return rows;
}

struct FollowCase {
  const char* what;
  std::vector<TRow> before;
  ListPlace place;
  std::vector<TRow> after;
  ListPlace expected;
  bool rowNumbersWouldDo;  // whether keeping row numbers gives the same place
};

// Ten connections on ports 10..19 are rows 0..9 before each refresh.
const std::vector<TRow> kTen = Ports(10, 10);
constexpr std::size_t kStateColumn = ColumnOf(Field::State);
constexpr std::size_t kPidColumn = ColumnOf(Field::ProcessId);
constexpr std::size_t kExeColumn = ColumnOf(Field::Executable);

// Places are made by a function and each case is added on its own: GCC's
// -O3 takes one braced list of cases holding braced vectors for a read of
// uninitialised memory.
ListPlace Place(int current, std::initializer_list<int> selected, int top) {
  ListPlace place;
  place.current = current;
  place.selected.assign(selected.begin(), selected.end());
  place.top = top;
  return place;
}

void Add(std::vector<FollowCase>& cases, FollowCase c) { cases.push_back(std::move(c)); }

std::vector<FollowCase> Cases() {
  std::vector<FollowCase> cases;
  Add(cases, FollowCase{"kept in place", kTen, Place(4, {4}, 2), kTen, Place(4, {4}, 2), true});
  Add(cases, FollowCase{"moved up: rows above it gone", kTen, Place(5, {5}, 3),
                        Without(kTen, {10, 11, 12}), Place(2, {2}, 0), false});
  Add(cases, FollowCase{"moved down: rows added above it", kTen, Place(5, {5}, 3),
                        Joined(Ports(90, 2), kTen), Place(7, {7}, 5), false});
  Add(cases, FollowCase{"its state, path and description changed: the same connection", kTen,
                        Place(5, {5}, 3),
                        Changed(Changed(Without(kTen, {10}), 4, kStateColumn, u"CLOSE_WAIT"), 4,
                                kExeColumn, u"/usr/bin/other"),
                        Place(4, {4}, 2), false});
  Add(cases, FollowCase{"gone: the same number, selected as it was, scroll kept", kTen,
                        Place(5, {5}, 3), Without(kTen, {15}), Place(5, {5}, 3), true});
  Add(cases,
      FollowCase{"its pid changed: another connection", kTen, Place(5, {5}, 3),
                 Changed(Without(kTen, {10}), 4, kPidColumn, u"101"), Place(5, {5}, 3), true});
  Add(cases, FollowCase{"gone, fewer rows than its number: the last row", kTen, Place(8, {8}, 6),
                        Ports(10, 4), Place(3, {3}, 3), true});
  Add(cases, FollowCase{"gone, not selected: current, still not selected", kTen, Place(5, {2}, 0),
                        Without(kTen, {15}), Place(5, {2}, 0), false});
  Add(cases, FollowCase{"several selected, some gone", kTen, Place(7, {2, 5, 7}, 0),
                        Without(kTen, {10, 15}), Place(5, {1, 5}, 0), false});
  Add(cases,
      FollowCase{"several selected, the current one gone: the others kept, no stranger added", kTen,
                 Place(5, {2, 5, 7}, 0), Without(kTen, {15}), Place(5, {2, 6}, 0), false});
  Add(cases, FollowCase{"every row selected, rows above and below gone", kTen,
                        Place(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0), Without(kTen, {12, 19}),
                        Place(0, {0, 1, 2, 3, 4, 5, 6, 7}, 0), false});
  Add(cases, FollowCase{"the rows' order changed", kTen, Place(7, {2, 7}, 5), Reversed(kTen),
                        Place(2, {2, 7}, 0), false});
  Add(cases, FollowCase{"nothing current, a selection that moved", kTen, Place(-1, {3}, 0),
                        Without(kTen, {10}), Place(-1, {2}, 0), false});
  Add(cases, FollowCase{"two rows that read the same are paired in order",
                        Joined(Ports(10, 2), {Tcp(50), Tcp(50)}), Place(3, {2, 3}, 0),
                        Joined({Tcp(50)}, {Tcp(11), Tcp(50)}), Place(2, {0, 2}, 0), false});
  Add(cases, FollowCase{"no rows after", kTen, Place(5, {5}, 3), {}, Place(-1, {}, 0), true});
  Add(cases, FollowCase{"no rows before", {}, Place(-1, {}, 0), kTen, Place(-1, {}, 0), true});
  return cases;
}

// The rule the windows had before: only the current row's number carries
// over, clamped, selected as it was; nothing scrolls.
ListPlace RowNumberRule(const ListPlace& place, std::size_t rows) {
  ListPlace kept;
  const int count = static_cast<int>(rows);
  if (place.current < 0 || count == 0) return kept;
  kept.current = std::min(place.current, count - 1);
  if (place.IsSelected(place.current)) kept.selected = {kept.current};
  kept.top = std::min(place.top, count - 1);
  return kept;
}

TEST(ListPlace, FollowsConnectionsAcrossARefresh) {
  for (const FollowCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const TRows before(c.before);
    const TRows after(c.after);
    EXPECT_EQ(FollowedRows(c.place, before).Find(after), c.expected);
  }
}

// The table tells the rule from the row-number rule: the cases where a
// connection moved fail under it.
TEST(ListPlace, TheRowNumberRuleFailsTheTable) {
  int differing = 0;
  for (const FollowCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const bool same = RowNumberRule(c.place, c.after.size()) == c.expected;
    EXPECT_EQ(same, c.rowNumbersWouldDo);
    if (!same) ++differing;
  }
  EXPECT_GE(differing, 5);
}

TEST(ListPlace, TheKeyIsTheConnectionsTextsOnly) {
  const TRows rows(
      {Tcp(10, 100, u"LISTENING"), Tcp(10, 100, u"ESTABLISHED"), Tcp(10, 101), Tcp(11, 100)});
  std::u16string a;
  std::u16string b;
  ConnectionKey(rows, 0, a);
  ConnectionKey(rows, 1, b);
  EXPECT_EQ(a, b);
  for (const std::size_t other : {2u, 3u}) {
    ConnectionKey(rows, other, b);
    EXPECT_NE(a, b) << other;
  }
  // Texts are kept apart: "1" + "23" is not "12" + "3".
  TRow split = Tcp(10);
  split[ColumnOf(Field::LocalAddress)] = u"1";
  split[ColumnOf(Field::LocalPort)] = u"23";
  TRow joined = Tcp(10);
  joined[ColumnOf(Field::LocalAddress)] = u"12";
  joined[ColumnOf(Field::LocalPort)] = u"3";
  const TRows pair({split, joined});
  ConnectionKey(pair, 0, a);
  ConnectionKey(pair, 1, b);
  EXPECT_NE(a, b);
}

// A large refresh where every row is selected: all of them follow, in one
// pass over the new rows.
TEST(ListPlace, EveryRowOfALargeSelectionFollows) {
  const std::vector<TRow> many = Ports(1000, 50000);
  ListPlace all{25000, {}, 24990};
  for (int i = 0; i < 50000; ++i) all.selected.push_back(i);
  const TRows before(many);
  const TRows after(Joined(Ports(100, 10), Without(many, {1000})));
  const ListPlace found = FollowedRows(all, before).Find(after);
  EXPECT_EQ(found.current, 25009);
  EXPECT_EQ(found.top, 24999);
  ASSERT_EQ(found.selected.size(), 49999u);
  EXPECT_EQ(found.selected.front(), 10);
  EXPECT_EQ(found.selected.back(), 50008);
}

}  // namespace
