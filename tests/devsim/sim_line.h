// A host end of the in-process line for the simulator's tests: opens the port, sets the line
// and exchanges bytes with the device through the comm API seam.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "fBin/fBin.h"
#include "fDateTime/fDateTime.h"

namespace tarnock::devsim::test {

inline constexpr uint32_t kReadTimeoutMs = 10;

class SimLine {
 public:
  explicit SimLine(DeviceConfig config = {}, uint32_t baud = 115200, bool rtscts = false)
      : device(std::move(config)), comm(device, clock) {
    handle = comm.CreateFile(comm.DevicePath("ttySIM0"));
    EXPECT_NE(handle, kInvalidCommHandle);
    SetLine(baud, rtscts);
    CommTimeouts timeouts;
    timeouts.ReadTotalTimeoutConstant = kReadTimeoutMs;
    comm.SetCommTimeouts(handle, timeouts);
  }

  void SetLine(uint32_t baud, bool rtscts) {
    CommState state;
    comm.GetCommState(handle, state);
    ASSERT_TRUE(
        comm.BuildCommDCB("baud=" + std::to_string(baud) + " parity=n data=8 stop=1", state));
    if (rtscts) state.Flags |= dcb::fOutxCtsFlow;
    comm.SetCommState(handle, state);
  }

  bool Send(const std::string& bytes) {
    uint32_t written = 0;
    return comm.WriteFile(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), written) &&
           written == bytes.size();
  }

  // Everything the device sends until a read brings nothing.
  std::string Receive() {
    std::string all;
    for (;;) {
      char buffer[4096];
      uint32_t got = 0;
      if (!comm.ReadFile(handle, buffer, sizeof buffer, got) || got == 0) return all;
      all.append(buffer, got);
    }
  }

  std::string Exchange(const std::string& frame) {
    Send(frame);
    return Receive();
  }

  VirtualClock clock;
  Device device;
  SimComm comm;
  CommHandle handle = kInvalidCommHandle;
};

// Loader frames as the host builds them.
inline std::string Pad(char opcode) {
  return std::string{'\x02', opcode} + std::string(18, '\0') + '\x03';
}
inline std::string AppFrame(char opcode, uint16_t address, const std::string& data) {
  return std::string{'\x02', opcode} + WordToBin(address) + data + '\x03';
}
inline std::string ExtFrame(char opcode, uint32_t address, const std::string& data) {
  return std::string{'\x02', opcode} + DWordToBin(address) + data + '\x03';
}
inline std::string PaddedApp(char opcode, uint16_t address) {
  return AppFrame(opcode, address, std::string(16, '\0'));
}
inline const std::string kGetVersion = Pad('\x01');
inline const std::string kGetFeatures = Pad('\x0F');
inline const std::string kAck = "\x02\x06\x03";

// `n` bytes counting up from `first`, wrapping: holds 02 and 03 when n is large enough.
inline std::string Pattern(std::size_t n, uint8_t first = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i);
  return s;
}

}  // namespace tarnock::devsim::test
