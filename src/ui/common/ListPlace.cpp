#include "ui/common/ListPlace.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "core/Columns.h"

namespace {

constexpr std::array kConnectionFields{Field::Protocol,      Field::LocalAddress, Field::LocalPort,
                                       Field::RemoteAddress, Field::RemotePort,   Field::ProcessId};

constexpr auto kConnectionColumns = [] {
  std::array<std::size_t, kConnectionFields.size()> columns{};
  for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = ColumnOf(kConnectionFields[i]);
  return columns;
}();

constexpr std::uint32_t kNone = UINT32_MAX;

}  // namespace

bool ListPlace::IsSelected(int row) const {
  return std::binary_search(selected.begin(), selected.end(), row);
}

void ConnectionKey(const RowSource& rows, std::size_t row, std::u16string& key) {
  key.clear();
  for (const std::size_t column : kConnectionColumns) {
    const std::u16string_view text = rows.Text(row, column);
    // The length keeps ("ab", "c") apart from ("a", "bc"); these texts are
    // short, and a longer one is only compared by its first 65,535 characters
    // too many to matter.
    key.push_back(static_cast<char16_t>(std::min<std::size_t>(text.size(), 0xFFFF)));
    key.append(text);
  }
}

FollowedRows::FollowedRows(ListPlace place, const RowSource& before) : place_(std::move(place)) {
  const int count = static_cast<int>(std::min<std::size_t>(before.RowCount(), INT32_MAX));
  std::u16string key;
  const auto note = [&](int row, bool selected, bool current) {
    if (row < 0 || row >= count) return;
    ConnectionKey(before, static_cast<std::size_t>(row), key);
    const std::size_t begin = keys_.size();
    keys_.append(key);
    noted_.push_back({begin, keys_.size(), selected, current});
  };
  // Ascending, the current row in its place among the selected ones.
  bool currentNoted = false;
  for (const int row : place_.selected) {
    if (!currentNoted && place_.current >= 0 && place_.current <= row) {
      note(place_.current, place_.current == row, true);
      currentNoted = true;
      if (place_.current == row) continue;
    }
    note(row, true, false);
  }
  if (!currentNoted) note(place_.current, false, true);
}

ListPlace FollowedRows::Find(const RowSource& after) const {
  const int count = static_cast<int>(std::min<std::size_t>(after.RowCount(), INT32_MAX));
  ListPlace found;
  int current = -1;
  if (!noted_.empty() && count > 0) {
    const auto keyOf = [this](std::uint32_t i) {
      return std::u16string_view(keys_).substr(noted_[i].keyBegin,
                                               noted_[i].keyEnd - noted_[i].keyBegin);
    };
    const auto notedCount = static_cast<std::uint32_t>(noted_.size());
    std::vector<bool> taken(notedCount, false);
    // Each distinct key leads to the noted rows that read so, in order. Made
    // only when a row is not where the order of the old rows puts it.
    std::unordered_map<std::u16string_view, std::uint32_t> first;
    std::vector<std::uint32_t> next;
    const auto makeIndex = [&] {
      first.reserve(notedCount);
      next.assign(notedCount, kNone);
      std::vector<std::uint32_t> tail(notedCount, kNone);  // by the chain's first
      for (std::uint32_t i = 0; i < notedCount; ++i) {
        const auto [it, added] = first.try_emplace(keyOf(i), i);
        if (added) {
          tail[i] = i;
        } else {
          next[tail[it->second]] = i;
          tail[it->second] = i;
        }
      }
    };
    std::uint32_t left = notedCount;
    std::uint32_t expected = 0;  // the noted row the next new row most likely is
    std::u16string key;
    for (int row = 0; row < count && left > 0; ++row) {
      ConnectionKey(after, static_cast<std::size_t>(row), key);
      while (expected < notedCount && taken[expected]) ++expected;
      std::uint32_t i = kNone;
      if (expected < notedCount && keyOf(expected) == key) {
        // Rows that stayed in order: no lookup.
        i = expected;
      } else {
        if (next.empty()) makeIndex();
        const auto it = first.find(key);
        if (it == first.end()) continue;
        i = it->second;
        while (i != kNone && taken[i]) i = next[i];
        it->second = i;  // the taken ones are not walked again
        if (i == kNone) continue;
      }
      taken[i] = true;
      --left;
      expected = i + 1;
      if (noted_[i].selected) found.selected.push_back(row);
      if (noted_[i].current) current = row;
    }
  }
  if (current >= 0) {
    found.current = current;
    // The current row keeps its distance from the top of the view.
    const int offset = place_.current - place_.top;
    found.top = std::clamp(current - offset, 0, count - 1);
  } else {
    found.top = count > 0 ? std::min(place_.top, count - 1) : 0;
    if (place_.current >= 0 && count > 0) {
      found.current = std::min(place_.current, count - 1);
      if (found.selected.empty() && place_.IsSelected(place_.current)) {
        found.selected.push_back(found.current);
      }
    }
  }
  std::sort(found.selected.begin(), found.selected.end());
  return found;
}
