// A real pseudo-terminal per test: the port under test is the slave side, the test plays
// the device on the master side.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "fSyncSer32/fSyncSer32.h"

namespace tarnock::test {

// The run's line settings at `baud`, then Open.
inline uint16_t OpenWithRunSettings(TSyncSer32& serial, const std::string& port,
                                    int32_t baud = 115200) {
  serial.SetPort(port);
  serial.SetBaudrate(baud);
  serial.SetParity("N");
  serial.SetDataBits(8);
  serial.SetStopBits(1);
  serial.SetInQueue(4096);
  serial.SetOutQueue(4096);
  serial.SetReadTimeout(10);
  serial.SetWriteTimeout(100);
  return serial.Open();
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    // Only the port under test holds the slave, as a device would be held by one program.
    ::close(slave);
    slavePath_ = name;
  }
  void TearDown() override { CloseMaster(); }

  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  int master_ = -1;
  std::string slavePath_;
};

}  // namespace tarnock::test
