// The list's nine columns, in order: what fills each one, its caption and
// its width in pixels at 96 dpi. The refresh's order of texts, both
// windows, the row dump and the tests all derive from this one table, so a
// column added or moved here is added or moved everywhere; a count that
// disagrees with it does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// What a column shows of an endpoint row.
enum class TField : unsigned char {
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

struct TColumnSpec {
  TField field;
  std::u16string_view caption;  // captions 1, 3 and 7 are half-width katakana on purpose
  int width;                    // pixels at 96 dpi
};

inline constexpr std::array<TColumnSpec, 9> kColumns{{
    {TField::Protocol, u"ﾌﾟﾛﾄｺﾙ", 50},
    {TField::LocalAddress, u"ローカルIP", 100},
    {TField::LocalPort, u"ﾛｰｶﾙﾎﾟｰﾄ", 70},
    {TField::RemoteAddress, u"外部IP", 100},
    {TField::RemotePort, u"外部ポート", 70},
    {TField::State, u"状態", 80},
    {TField::ProcessId, u"ﾌﾟﾛｾｽID", 60},
    {TField::Executable, u"実行ファイル", 280},
    {TField::Other, u"その他", 200},
}};

inline constexpr std::size_t kColumnCount = kColumns.size();

// A row is one text per column; the first is the row's caption.
constexpr bool ColumnsFollowFields() {
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    if (static_cast<std::size_t>(kColumns[i].field) != i) return false;
  }
  return true;
}
static_assert(ColumnsFollowFields(), "each column's field is its position in the row");
