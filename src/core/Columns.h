// The list's columns, in order: what fills each one, its caption and its
// width in pixels at 96 dpi. The refresh's order of texts, both windows, the
// row dump and the tests all derive from this one table and reach a column
// by its field (ColumnOf), never by its number, so a column added or moved
// here is added or moved everywhere.
//
// What the compiler holds to: the table's size is counted from its entries;
// each entry must stand at its own field's position (the static_assert
// below), so a field listed twice or out of order does not compile; and a
// field without its case in the refresh's switch (core/Refresh.cpp) fails
// the build through -Wswitch. A field added to Field but left out of the
// table is not caught here: the refresh would never show it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// What a column shows of an endpoint row.
enum class Field : unsigned char {
  Protocol,       // "TCP" or "UDP"
  LocalAddress,   // dotted quad
  LocalPort,      // decimal
  RemoteAddress,  // dotted quad
  RemotePort,     // decimal
  State,          // state text, empty for UDP
  ProcessId,      // unsigned decimal
  Executable,     // path, else the snapshot's file name
  Other,          // "description / company"
};

struct ColumnSpec {
  Field field;
  std::u16string_view caption;  // captions 1, 3 and 7 are half-width katakana on purpose
  int width;                    // pixels at 96 dpi
};

inline constexpr auto kColumns = std::to_array<ColumnSpec>({
    {Field::Protocol, u"ﾌﾟﾛﾄｺﾙ", 50},
    {Field::LocalAddress, u"ローカルIP", 100},
    {Field::LocalPort, u"ﾛｰｶﾙﾎﾟｰﾄ", 70},
    {Field::RemoteAddress, u"外部IP", 100},
    {Field::RemotePort, u"外部ポート", 70},
    {Field::State, u"状態", 80},
    {Field::ProcessId, u"ﾌﾟﾛｾｽID", 60},
    {Field::Executable, u"実行ファイル", 280},
    {Field::Other, u"その他", 200},
});

inline constexpr std::size_t kColumnCount = kColumns.size();

// A row is one text per column; the first is the row's caption.
constexpr bool ColumnsFollowFields() {
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    if (static_cast<std::size_t>(kColumns[i].field) != i) return false;
  }
  return true;
}
static_assert(ColumnsFollowFields(), "each column's field is its position in the row");

// The position of `field`'s text in a row, and of its column in a list;
// kColumnCount for a field the table does not show.
constexpr std::size_t ColumnOf(Field field) {
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    if (kColumns[i].field == field) return i;
  }
  return kColumnCount;
}
