/*
 * Checks the functions that turn raw table values into the texts and numbers of a row: addresses,
 * ports and TCP states. Each test runs a table of cases and prints the raw input when one fails.
 */
#include <gtest/gtest.h>

#include "core/EnumerateConnections.h"
#include "core/FakeMachine.h"

namespace {

struct AddressCase {
  std::uint32_t value;
  const char16_t* text;
};

TEST(FieldTexts, AddressIsDottedQuadLowestByteFirst) {
  const AddressCase cases[] = {
      {0, u"0.0.0.0"},
      {Addr(127, 0, 0, 1), u"127.0.0.1"},
      {Addr(192, 168, 1, 10), u"192.168.1.10"},
      {0xFFFFFFFFu, u"255.255.255.255"},
      {Addr(10, 0, 200, 7), u"10.0.200.7"},
  };
  for (const auto& c : cases) EXPECT_EQ(IpAddressToStr(c.value), c.text) << c.value;
}

TEST(FieldTexts, RawPortSwapsTheLowTwoBytesAndIgnoresTheRest) {
  // In 0xABCD5000 only 0x5000 counts; swapped it is 0x0050, port 80.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0xBB01, 443}, {0x5000, 80}, {0, 0}, {0xFFFF, 65535}, {0xABCD5000, 80}, {0xFFFF0100, 1},
  };
  for (const auto& [raw, port] : cases) EXPECT_EQ(RawPortToPort(raw), port) << std::hex << raw;
}

TEST(FieldTexts, StateTextsFollowTheTableAndShowUnknownStatesAsNumbers) {
  const std::pair<std::uint32_t, const char16_t*> cases[] = {
      {0, u""},
      {1, u"CLOSED"},
      {2, u"LISTENING"},
      {3, u"SYN SENT"},
      {4, u"SYN RECIEVED"},
      {5, u"ESTABLISHED"},
      {6, u"FIN WAIT1"},
      {7, u"FIN WAIT2"},
      {8, u"CLOSE WAIT"},
      {9, u"CLOSING"},
      {10, u"LAST ACKNOWLEDGMENT"},
      {11, u"TIME WAIT"},
      {12, u"DELETE TCP"},
      {13, u"13"},
      {0xFFFFFFFFu, u"4294967295"},
  };
  for (const auto& [state, name] : cases) EXPECT_EQ(StateText(state), name) << state;
  // Thirteen names cover states 0 to 12, so 13 above is the first state shown as a number. State 0
  // has a name too, the empty one.
  EXPECT_EQ(TcpStateNames.size(), 13u);
}

}  // namespace
