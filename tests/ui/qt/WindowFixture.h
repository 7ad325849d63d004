// A fake machine with a few endpoints, and helpers to read the window's list.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QString>

#include "core/FakeMachine.h"

class WindowTest : public FakeMachineTest {
 protected:
  // `count` listening TCP endpoints on ports first, first + 1, ...
  static void SetTcpPorts(unsigned first, int count) {
    M().tcp.clear();
    for (int i = 0; i < count; ++i) {
      M().tcp.push_back(
          TcpRow(2, first + static_cast<unsigned>(i), 1000u + static_cast<unsigned>(i)));
    }
  }
  static QString Cell(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
  }
};
