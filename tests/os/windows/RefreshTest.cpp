// One whole refresh on the real OS: the row of our own listener carries our
// pid, our exe path and our own version description.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/Columns.h"
#include "core/Refresh.h"
#include "os/windows/Child.h"
#include "os/windows/Sockets.h"
#include "tools/PlainList.h"

namespace {

// Decimal digits are ASCII, so widening each char gives the right UTF-16 text.
std::u16string Decimal(unsigned long value) {
  const std::string text = std::to_string(value);
  return {text.begin(), text.end()};
}

TEST(RealRefresh, OwnListenerRowHasAllNineTexts) {
  // Declared before the listener so that it is destroyed after it: the socket is closed while
  // Winsock is still started.
  const TWinsock winsock;
  ASSERT_TRUE(winsock.Ok());
  const TSocket listener = Listen();
  ASSERT_TRUE(listener.Valid());
  const std::u16string port = Decimal(PortOf(listener));

  PlainList list;
  RefreshConnectionList(list);
  const auto row =
      std::find_if(list.Rows().begin(), list.Rows().end(), [&](const PlainList::Row& r) {
        // The size is tested first so that a row with too few texts is passed over, not indexed
        // past its end.
        return r.size() == kColumnCount && r[ColumnOf(Field::LocalPort)] == port;
      });
  ASSERT_NE(row, list.Rows().end());
  const std::wstring path = OwnPath();
  // The executable text is copied from the row itself, so this comparison says nothing about it;
  // the checks after it do. The other eight texts are compared with values found independently of
  // the list.
  const PlainList::Row expected = {u"TCP",
                                   u"127.0.0.1",
                                   port,
                                   u"0.0.0.0",
                                   u"0",
                                   u"LISTENING",
                                   Decimal(GetCurrentProcessId()),
                                   (*row)[ColumnOf(Field::Executable)],
                                   u"Windows layer tests / Vantro test bench"};
  EXPECT_EQ(*row, expected);
  const std::wstring name = FileNameOf(path);
  const std::u16string exeName(name.begin(), name.end());
  // Longer than the bare name means that a directory comes first. The tail is then compared: for
  // C:\t\a.exe, 10 characters with a 5-character name, substr(5) gives a.exe.
  EXPECT_GT((*row)[ColumnOf(Field::Executable)].size(), exeName.size());
  EXPECT_EQ((*row)[ColumnOf(Field::Executable)].substr((*row)[ColumnOf(Field::Executable)].size() -
                                                       exeName.size()),
            exeName);
}

}  // namespace
