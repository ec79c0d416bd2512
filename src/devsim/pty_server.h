// The device on a pseudo-terminal (Linux): the host opens the slave like a serial port; the server
// reads the host's line settings from the master side at every burst.
#pragma once

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>

#include "devsim/chip_capture.h"
#include "devsim/device.h"

namespace tarnock::devsim {

class PtyServer {
 public:
  // `device` must outlive the server.
  explicit PtyServer(Device& device);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Creates the pty. False with `error` set when the system refuses.
  bool Open(std::string& error);
  // Behind QEMU's emulated FTDI chip, which holds the slave open for good: the chip's flow
  // control, read from `capture`, says whether RTS/CTS is on, and the host closing the port
  // (DTR dropped) or a chip plugged in anew ends what was on the line, as a hang-up of the
  // slave does without the chip. `capture` must outlive Serve.
  void HearChip(CaptureFile& capture) { chip_ = &capture; }
  // The slave's path (/dev/pts/N) once open.
  const std::string& SlavePath() const { return slavePath_; }

  // Serves until `stop` is set (checked at least every 50 ms) or the device unplugs and its
  // last reply is out (plus 100 ms for the host to read it); then closes the master. Writes
  // every frame taken in, as a hex line, to `frameLog` when given.
  // With pacing, a burst from the host occupies the line for 10 bits per byte from the moment
  // it is read; the device acts on it at once but its reply starts only when the burst's last
  // byte would have arrived, and each reply piece is handed over whole when its own last byte
  // would have arrived. Behind a USB adapter (the device's latencyTimerMs) a reply that has
  // left the line reaches the host when the adapter lets it go. Nothing else adds time.
  void Serve(const std::atomic<bool>& stop, std::ostream* frameLog = nullptr);

  // The quiet time after which a short frame ending in 03 counts as complete: three
  // character times, and at least 2 ms unless paced.
  static std::chrono::nanoseconds IdleGap(uint32_t baud, bool pacing);

 private:
  void CloseMaster();

  Device& device_;
  CaptureFile* chip_ = nullptr;
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace tarnock::devsim
