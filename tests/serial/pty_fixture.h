// A real pseudo-terminal per test: the port under test is the slave side, the test plays
// the device on the master side.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>

#include "fSyncSer32/fSyncSer32.h"

namespace tarnock::test {

// What Open gave, and the reason of a failure: an assertion on the code prints both.
struct Opened {
  uint16_t code;
  std::string reason;
  friend bool operator==(const Opened& opened, int code) { return opened.code == code; }
  friend void PrintTo(const Opened& opened, std::ostream* out) {
    *out << opened.code;
    if (opened.code != 0) *out << " (" << opened.reason << ")";
  }
};

// The run's line settings at `baud`, then Open.
inline Opened OpenWithRunSettings(TSyncSer32& serial, const std::string& port,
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
  const uint16_t code = serial.Open();
  return {code, serial.LastSystemError()};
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
