// The POSIX comm API with its own seams open to tests: the serial driver's flag word, through
// which an open port asks for low latency, and the lookup of a USB serial adapter's latency
// timer.
#pragma once

#include <memory>
#include <string>

#include "fSyncSer32/comm_api.h"

namespace tarnock {

// The driver's flag that asks it to pass received bytes on at once (ASYNC_LOW_LATENCY). An
// FTDI-class driver then runs its adapter's latency timer at 1 ms.
inline constexpr int kLowLatencyFlag = 1 << 13;

class SerialDriverFlags {
 public:
  virtual ~SerialDriverFlags() = default;
  // The flag word of the open terminal `fd` (TIOCGSERIAL); false with errno set where the
  // driver keeps none (a pseudo-terminal).
  virtual bool Get(int fd, int& flags) = 0;
  // Sets it (TIOCSSERIAL); false with errno set where the driver refuses.
  virtual bool Set(int fd, int flags) = 0;
};

// The device a port name opens: a bare name (ttyUSB0) lies under /dev, any other is a path.
std::string PosixDevicePath(const std::string& port);

// The machine's serial drivers, through ioctl.
std::unique_ptr<SerialDriverFlags> MakeSystemSerialDriverFlags();

// CreateFile asks the driver for low latency, and CloseHandle puts its flags back as they were;
// a driver that keeps no flag word or refuses goes on as it is. LatencyTimer is what `latency`
// gave for the port after that request, while the port was open.
std::unique_ptr<CommApi> MakePosixCommApi(std::unique_ptr<SerialDriverFlags> driver,
                                          LatencyLookup latency);

}  // namespace tarnock
