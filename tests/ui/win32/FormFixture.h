// A TForm1 built the way the program builds it, over a socket table that
// holds the test's own listener, plus helpers that read the window back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/Columns.h"
#include "os/windows/Sockets.h"
#include "ui/win32/Form1.h"

using TRows = std::vector<std::vector<std::wstring>>;

// Every row of the list, nine texts each, as the list holds them.
TRows ListRows(const ListView& list);

// The rows a fresh refresh gives, in the same shape.
TRows FreshRows();

// Handles what is queued for the window, the way the program's loop does.
// True when WM_QUIT came by.
bool Pump(TForm1& form);

std::wstring Decimal(unsigned long value);

// Presses `key` with the `held` keys (Ctrl, Shift, ...) down, through the
// system's input queue; false when the input was refused.
bool PressKey(WORD key, std::initializer_list<WORD> held = {});

// Makes the window the foreground one, shown, with the focus on `control`.
void FocusControl(TForm1& form, HWND control);

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The client size the window should have for a 96-dpi size.
  void ResizeClient(int width, int height);
  const std::vector<std::wstring>* RowWithLocalPort(const TRows& rows, std::uint16_t port) const;
  // Pumps until a row with the local port shows, for a bounded number of rounds.
  bool WaitForRowWithLocalPort(std::uint16_t port);

  TWinsock winsock_;
  TSocket listener_;
  std::unique_ptr<TForm1> form_;
};
