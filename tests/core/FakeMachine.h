// Fixture for the core's tests: an empty, working fake machine before each
// test, with the run-time bindings forgotten so each test binds afresh.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/RuntimeBinding.h"
#include "os/fake/FakeOs.h"

class FakeMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ForgetProcessFunctions();
  }
  void TearDown() override {
    // Whatever a test did, every handle it opened was closed.
    EXPECT_EQ(fake::Machine().openHandles, 0);
    ForgetProcessFunctions();
  }
  static fake::State& M() { return fake::Machine(); }
};

// Builds values the way the OS tables hold them.
std::uint32_t Addr(unsigned a, unsigned b, unsigned c, unsigned d);
std::uint32_t RawPort(unsigned port);
os::MibTcpRowOwnerPid TcpRow(std::uint32_t state, unsigned localPort, std::uint32_t pid);
os::MibUdpRowOwnerPid UdpRow(unsigned localPort, std::uint32_t pid);

// A version resource with one translation holding the given strings; an
// absent value is left out of the resource.
os::common::VersionInfo Version(std::uint32_t translation, const std::u16string* description,
                                const std::u16string* company);
