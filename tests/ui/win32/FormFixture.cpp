/*
 * Builds a real window for each test, drives it through the thread's message queue and reads its
 * contents back. SetUp opens a listening socket first, so the form's first refresh has a row the
 * test knows. Tests then send input or resize, let Pump handle what was queued, and read the
 * control with ListRows; FreshRows gives the same shape without a window, for comparison.
 */
#include "FormFixture.h"

#include "core/Columns.h"
#include "core/Refresh.h"
#include "tools/PlainList.h"

TRows ListRows(const ListView& list) {
  TRows rows;
  const int count = list.ItemCount();
  for (int row = 0; row < count; ++row) {
    std::vector<std::wstring> texts;
    for (int column = 0; column < static_cast<int>(kColumnCount); ++column) {
      std::wstring buffer(2048, L'\0');
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = buffer.data();
      item.cchTextMax = static_cast<int>(buffer.size());
      const auto length = SendMessageW(list.Handle(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                       reinterpret_cast<LPARAM>(&item));
      // The message returns the length without the terminator, so this cuts the buffer to the
      // text. The buffer holds at most 2047 characters of a cell.
      buffer.resize(static_cast<std::size_t>(length));
      texts.push_back(buffer);
    }
    rows.push_back(std::move(texts));
  }
  return rows;
}

TRows FreshRows() {
  PlainList list;
  RefreshConnectionList(list);
  TRows rows;
  for (const auto& row : list.Rows()) {
    std::vector<std::wstring> texts;
    for (const auto& text : row) texts.emplace_back(text.begin(), text.end());
    rows.push_back(std::move(texts));
  }
  return rows;
}

bool Pump(TForm1& form) {
  bool quit = false;
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
    if (message.message == WM_QUIT) {
      quit = true;
      // Quitting is only remembered, so messages still queued are handled before the return.
      continue;
    }
    // A message the form has used as a key command must not be dispatched too, or the key would
    // act twice.
    if (form.TranslateKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return quit;
}

std::wstring Decimal(unsigned long value) { return std::to_wstring(value); }

void FormTest::SetUp() {
  ASSERT_TRUE(winsock_.Ok());
  listener_ = Listen();
  ASSERT_TRUE(listener_.Valid());
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  form_ = TForm1::Create(instance, LoadStyle(instance, L"RUBYGRAPHITE"));
  ASSERT_NE(form_, nullptr);
}

void FormTest::TearDown() {
  // TearDown also runs after a failed assertion in SetUp, when there may be no form.
  if (form_) {
    form_.reset();
    MSG message{};
    // All tests share one thread queue. A WM_QUIT left by this window would otherwise be reported
    // by the next test's Pump.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
    }
  }
}

void FormTest::ResizeClient(int width, int height) {
  const HWND hwnd = form_->Handle();
  RECT frame{0, 0, form_->Scale(width), form_->Scale(height)};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), form_->Dpi());
  // The adjusted frame starts at negative coordinates, so the outer size is a difference of edges.
  // The position 0, 0 is ignored because of SWP_NOMOVE.
  SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump(*form_);
}

const std::vector<std::wstring>* FormTest::RowWithLocalPort(const TRows& rows,
                                                            std::uint16_t port) const {
  for (const auto& row : rows) {
    if (row.size() == kColumnCount && row[ColumnOf(Field::LocalPort)] == Decimal(port)) return &row;
  }
  return nullptr;
}

bool PressKey(WORD key, std::initializer_list<WORD> held) {
  std::vector<INPUT> keys;
  auto add = [&keys](WORD code, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    keys.push_back(input);
  };
  for (WORD h : held) add(h, false);
  add(key, false);
  add(key, true);
  // Held keys are released in reverse order, after the key itself: Ctrl down, C down, C up, Ctrl
  // up.
  for (auto it = std::rbegin(held); it != std::rend(held); ++it) add(*it, true);
  return SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)) == keys.size();
}

void FocusControl(TForm1& form, HWND control) {
  ShowWindow(form.Handle(), SW_SHOWNORMAL);
  SetForegroundWindow(form.Handle());
  SetFocus(control);
  Pump(form);
}

bool FormTest::WaitForRowWithLocalPort(std::uint16_t port) {
  for (int wait = 0; wait < 40; ++wait) {
    Pump(*form_);
    const TRows rows = ListRows(form_->ListView1);
    if (RowWithLocalPort(rows, port) != nullptr) return true;
    Sleep(50);
  }
  return false;
}
