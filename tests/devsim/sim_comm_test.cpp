// The in-process line: the port's life, its settings, and virtual time.
#include <gtest/gtest.h>

#include <string>

#include "sim_line.h"

namespace tarnock::devsim::test {
namespace {

TEST(SimComm, OpensOnlyItsPortAndExclusively) {
  Device device;
  VirtualClock clock;
  SimComm comm(device, clock, "ttySIM3");
  EXPECT_EQ(comm.DevicePath("ttySIM3"), "/dev/ttySIM3");
  EXPECT_EQ(comm.DevicePath("/tmp/x/port"), "/tmp/x/port");
  EXPECT_EQ(comm.CreateFile("/dev/ttySIM0"), kInvalidCommHandle);
  EXPECT_EQ(comm.CreateFile(""), kInvalidCommHandle);
  const CommHandle h = comm.CreateFile("/dev/ttySIM3");
  ASSERT_NE(h, kInvalidCommHandle);
  EXPECT_EQ(comm.CreateFile("/dev/ttySIM3"), kInvalidCommHandle);
  EXPECT_EQ(comm.LastErrorText(), "device busy");
  EXPECT_TRUE(comm.CloseHandle(h));
  EXPECT_FALSE(comm.IsOpen());
  char byte;
  uint32_t got = 0;
  EXPECT_FALSE(comm.ReadFile(h, &byte, 1, got));
  EXPECT_FALSE(comm.WriteFile(h, "x", 1, got));
  EXPECT_NE(comm.CreateFile("/dev/ttySIM3"), kInvalidCommHandle);
  EXPECT_EQ(comm.Opens(), 2u);
}

struct DcbCase {
  const char* text;
  bool ok;
  uint32_t baud;
  uint8_t parity, byteSize, stopBits;
};

TEST(SimComm, BuildCommDCBReadsTheSettingsText) {
  const DcbCase cases[] = {
      {"baud=19200 parity=n data=8 stop=1", true, 19200, 0, 8, 0},
      {"baud=115200 parity=E data=7 stop=2", true, 115200, 2, 7, 2},
      {"stop=1.5 parity=o", true, 9600, 1, 8, 1},
      {"baud=fast", false, 0, 0, 0, 0},
      {"parity=x", false, 0, 0, 0, 0},
      {"data=9", false, 0, 0, 0, 0},
      {"stop=3", false, 0, 0, 0, 0},
      {"speed=9600", false, 0, 0, 0, 0},
      {"baud", false, 0, 0, 0, 0},
      {"baud=99999999999999999999", false, 0, 0, 0, 0},
  };
  for (const DcbCase& c : cases) {
    SCOPED_TRACE(c.text);
    Device device;
    VirtualClock clock;
    SimComm comm(device, clock);
    CommState state;
    state.BaudRate = 9600;
    state.Flags = dcb::fBinary | dcb::fOutxCtsFlow | dcb::fOutX |
                  (dcb::RTS_CONTROL_HANDSHAKE << dcb::fRtsControlShift);
    const CommState before = state;
    ASSERT_EQ(comm.BuildCommDCB(c.text, state), c.ok);
    if (!c.ok) {
      EXPECT_EQ(state.BaudRate, before.BaudRate);
      EXPECT_EQ(state.Flags, before.Flags);
      continue;
    }
    EXPECT_EQ(state.BaudRate, c.baud);
    EXPECT_EQ(state.Parity, c.parity);
    EXPECT_EQ(state.ByteSize, c.byteSize);
    EXPECT_EQ(state.StopBits, c.stopBits);
    EXPECT_EQ(state.Flags, dcb::fBinary | (c.parity != 0 ? dcb::fParity : 0) |
                               (dcb::RTS_CONTROL_ENABLE << dcb::fRtsControlShift));
  }
}

TEST(SimComm, EmptyReadWaitsItsTimeOutInVirtualTime) {
  SimLine line;
  char buffer[8];
  uint32_t got = 1;
  ASSERT_TRUE(line.comm.ReadFile(line.handle, buffer, sizeof buffer, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(line.clock.Ticks(), kReadTimeoutMs);
  // Without pacing, a frame and its reply take no time.
  line.Send(kGetVersion);
  ASSERT_TRUE(line.comm.ReadFile(line.handle, buffer, sizeof buffer, got));
  EXPECT_EQ(got, sizeof buffer);  // the rest of the reply waits for the next read
  EXPECT_EQ(line.clock.Ticks(), kReadTimeoutMs);
  EXPECT_EQ(line.Receive().size(), 15u - sizeof buffer);
}

TEST(SimComm, ReadHandsOverEverythingWaiting) {
  // The opto adapter's version line, answered to a frame sent without waiting, stands in
  // front of the loader's reply in the same read.
  DeviceConfig config;
  config.entry = EntryWay::BtOptoAdapter;
  SimLine line(config);
  line.Send(std::string("\xFF\xF3\x00", 3));
  line.Send(kGetVersion);
  char buffer[64];
  uint32_t got = 0;
  ASSERT_TRUE(line.comm.ReadFile(line.handle, buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got),
            "\xFF\xF0Opto adapter V12\r\n\x02\x01"
            "031234010001"
            "\x03");
}

TEST(SimComm, PacingPassesLineTimeWithoutDrift) {
  DeviceConfig config;
  config.pacing = true;
  SimLine line(config, 115200);
  const std::string frame = AppFrame('\x15', 0, Pattern(256));
  for (int i = 0; i < 100; ++i) {
    line.Exchange(PaddedApp('\x02', 0));
    line.Send(frame);
    char ack[3];
    uint32_t got = 0;
    ASSERT_TRUE(line.comm.ReadFile(line.handle, ack, sizeof ack, got));
    ASSERT_EQ(got, 3u);
  }
  // 100 times 21 + 3 + 261 + 3 bytes of 10 bits at 115200 baud: 2500 ms, where rounding
  // each transfer down to whole milliseconds would give 2300; and each Exchange's last,
  // empty read waits its time-out.
  EXPECT_EQ(line.clock.Ticks(), 2500u + 100u * kReadTimeoutMs);
}

TEST(SimComm, PurgeAndCloseDropUnreadReplies) {
  SimLine line;
  line.Send(kGetVersion);
  EXPECT_TRUE(line.comm.PurgeComm(line.handle, PURGE_TXCLEAR));
  EXPECT_TRUE(line.device.HasOutput());
  EXPECT_TRUE(line.comm.PurgeComm(line.handle, PURGE_RXCLEAR));
  EXPECT_EQ(line.Receive(), "");
  line.Send(kGetVersion);
  line.Send(kGetVersion.substr(0, 7));
  line.comm.CloseHandle(line.handle);
  line.handle = line.comm.CreateFile("/dev/ttySIM0");
  line.SetLine(115200, false);
  EXPECT_EQ(line.Exchange(kGetVersion).size(), 15u);  // nothing left over from before
}

}  // namespace
}  // namespace tarnock::devsim::test
