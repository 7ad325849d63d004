// Input around a refresh: the keys that press the focused button, the busy
// pointer while the rows are made, and clicks that arrived meanwhile, which
// are dropped rather than replayed as further refreshes.
#include "FormFixture.h"

namespace {

HCURSOR WaitCursor() { return LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)); }  // IDC_WAIT

HCURSOR cursorDuringFill = nullptr;
void RecordCursor(ConnectionList& list) {
  cursorDuringFill = GetCursor();
  list.Clear();
  list.AddRow(u"TCP");
}

TEST_F(FormTest, ThePointerIsBusyWhileTheRowsAreMade) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  Pump(*form_);
  const HCURSOR before = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // IDC_ARROW
  cursorDuringFill = nullptr;
  form_->FillList(&RecordCursor);
  EXPECT_EQ(cursorDuringFill, WaitCursor());
  EXPECT_NE(GetCursor(), WaitCursor());
  EXPECT_EQ(form_->ListView1.ItemCount(), 1);
  SetCursor(before);
}

// A refresh that began on a busy pointer (the program starting, another
// refresh) ends with the pointer the window under it asks for, without
// waiting for the mouse to move.
TEST_F(FormTest, ThePointerIsNoLongerBusyWhenTheRefreshEndsWithoutAMouseMove) {
  ShowWindow(form_->Handle(), SW_SHOWNORMAL);
  SetForegroundWindow(form_->Handle());
  Pump(*form_);
  RECT list{};
  GetWindowRect(form_->ListView1.Handle(), &list);
  SetCursorPos((list.left + list.right) / 2, (list.top + list.bottom) / 2);
  Pump(*form_);
  const HCURSOR arrow = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  SetCursor(WaitCursor());
  form_->FillList(&RecordCursor);
  EXPECT_EQ(cursorDuringFill, WaitCursor());
  EXPECT_EQ(GetCursor(), arrow);
}

struct KeyCase {
  const char* what;
  WORD key;
};
const KeyCase kButtonKeys[] = {{"Enter", VK_RETURN}, {"Space", VK_SPACE}};

TEST_F(FormTest, EnterAndSpaceOnTheFocusedButtonRefresh) {
  for (const KeyCase& c : kButtonKeys) {
    SCOPED_TRACE(c.what);
    FocusControl(*form_, form_->B_Refresh.Handle());
    ASSERT_EQ(GetFocus(), form_->B_Refresh.Handle());
    const TSocket udp = BindUdp();
    ASSERT_TRUE(udp.Valid());
    ASSERT_EQ(RowWithLocalPort(ListRows(form_->ListView1), PortOf(udp)), nullptr);
    ASSERT_TRUE(PressKey(c.key));
    EXPECT_TRUE(WaitForRowWithLocalPort(PortOf(udp)));
  }
}

bool ClickButton(const TForm1& form) {
  RECT r{};
  GetWindowRect(form.B_Refresh.Handle(), &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT clicks[2]{};
  clicks[0].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].type = INPUT_MOUSE;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return SendInput(2, clicks, sizeof(INPUT)) == 2;
}

TEST_F(FormTest, ClicksMadeDuringARefreshAreDroppedNotReplayed) {
  FocusControl(*form_, form_->ListView1.Handle());
  // Clicks queued while the window is busy with a refresh ...
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickButton(*form_));
  form_->B_RefreshClick();
  // ... give no refresh after it: a socket made now stays out of the list.
  const TSocket udp = BindUdp();
  ASSERT_TRUE(udp.Valid());
  for (int i = 0; i < 5; ++i) {
    Pump(*form_);
    Sleep(20);
  }
  EXPECT_EQ(RowWithLocalPort(ListRows(form_->ListView1), PortOf(udp)), nullptr);
  // A click made after the refresh is a refresh.
  ASSERT_TRUE(ClickButton(*form_));
  EXPECT_TRUE(WaitForRowWithLocalPort(PortOf(udp)));
}

}  // namespace
