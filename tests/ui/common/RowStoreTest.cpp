// The row store both windows keep their rows in.
#include <gtest/gtest.h>

#include <string>

#include "core/Columns.h"
#include "ui/common/RowStore.h"

namespace {

// Pins down how texts go into a row store and come back out: AddRow starts a row with its first
// text and AppendSubText fills the next column of the newest row, so rows have to be built one
// after the other. Reading past what was stored gives an empty text, and an append that has no
// place returns false. Capacity is judged through MemoryBytes, against a store just constructed.
TEST(RowStore, KeepsEachRowsTextsApart) {
  RowStore store;
  EXPECT_FALSE(store.AppendSubText(u"orphan"));  // no row yet
  store.AddRow(u"TCP");
  EXPECT_TRUE(store.AppendSubText(u"127.0.0.1"));
  EXPECT_TRUE(store.AppendSubText(u""));
  store.AddRow(u"UDP");
  EXPECT_TRUE(store.AppendSubText(u"ﾛｰｶﾙ"));

  ASSERT_EQ(store.RowCount(), 2u);
  // The text given to AddRow counts too, and so does the empty one: 1 + 2 = 3. Only this count
  // tells an empty text at column 2 from a missing one at column 3.
  EXPECT_EQ(store.TextCount(0), 3u);
  EXPECT_EQ(store.Text(0, 0), u"TCP");
  EXPECT_EQ(store.Text(0, 1), u"127.0.0.1");
  EXPECT_EQ(store.Text(0, 2), u"");
  EXPECT_EQ(store.Text(0, 3), u"");  // not appended yet
  EXPECT_EQ(store.Text(1, 0), u"UDP");
  EXPECT_EQ(store.Text(1, 1), u"ﾛｰｶﾙ");
  EXPECT_EQ(store.Text(2, 0), u"");  // no such row

  store.Clear();
  EXPECT_EQ(store.RowCount(), 0u);
  EXPECT_EQ(store.Text(0, 0), u"");
}

TEST(RowStore, DropsTextsBeyondTheLastColumn) {
  RowStore store;
  store.AddRow(u"0");
  // Starts at 1 because AddRow has already filled column 0, so the text in column i is the
  // character '0' + i.
  for (std::size_t i = 1; i < kColumnCount; ++i) {
    EXPECT_TRUE(store.AppendSubText(std::u16string(1, static_cast<char16_t>(u'0' + i))));
  }
  EXPECT_FALSE(store.AppendSubText(u"extra"));
  EXPECT_EQ(store.TextCount(0), kColumnCount);
  EXPECT_EQ(store.Text(0, kColumnCount - 1),
            std::u16string(1, static_cast<char16_t>(u'0' + kColumnCount - 1)));
  store.AddRow(u"next");  // the dropped text did not leak into the next row
  EXPECT_EQ(store.Text(1, 0), u"next");
}

TEST(RowStore, ClearKeepsRoomReleaseGivesItBackAndSwapExchangesTheRows) {
  RowStore shown;
  for (int i = 0; i < 100; ++i) {
    shown.AddRow(u"TCP");
    shown.AppendSubText(u"127.0.0.1");
  }
  RowStore spare;
  spare.ReserveLike(shown);
  // Measured before a row is added, so it shows the reserved room alone.
  const std::size_t reserved = spare.MemoryBytes();
  EXPECT_GT(reserved, RowStore().MemoryBytes());
  spare.AddRow(u"UDP");
  spare.Swap(shown);
  EXPECT_EQ(shown.RowCount(), 1u);
  EXPECT_EQ(shown.Text(0, 0), u"UDP");
  EXPECT_EQ(spare.RowCount(), 100u);
  EXPECT_EQ(spare.Text(99, 1), u"127.0.0.1");

  // Taken after the swap, when spare holds the 100 rows.
  const std::size_t filled = spare.MemoryBytes();
  spare.Clear();
  EXPECT_EQ(spare.RowCount(), 0u);
  EXPECT_EQ(spare.Text(0, 0), u"");
  EXPECT_EQ(spare.MemoryBytes(), filled);  // kept to be filled again
  spare.Release();
  EXPECT_EQ(spare.MemoryBytes(), RowStore().MemoryBytes());
}

// The store as the place rule reads it.
TEST(RowStore, StoreRowsReadsTheStore) {
  RowStore store;
  store.AddRow(u"TCP");
  store.AppendSubText(u"1.2.3.4");
  const StoreRows rows(store);
  EXPECT_EQ(rows.RowCount(), 1u);
  EXPECT_EQ(rows.Text(0, 1), u"1.2.3.4");
  EXPECT_EQ(rows.Text(0, 2), u"");
}

}  // namespace
