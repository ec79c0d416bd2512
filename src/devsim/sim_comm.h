// The in-process line: the comm API seam served by a Device in the caller's thread, in the
// virtual time of a VirtualClock, so a whole run with its seconds of pauses takes
// milliseconds.
#pragma once

#include <cstdint>
#include <string>

#include "devsim/device.h"
#include "devsim/usb_adapter.h"
#include "fDateTime/fDateTime.h"
#include "fSyncSer32/comm_api.h"

namespace tarnock::devsim {

// Each WriteFile is one burst on the line. The line counts as idle (the gap that completes a
// short variable frame) at every ReadFile, and at a WriteFile when the clock moved since the
// last burst. With pacing, WriteFile advances the clock by the burst's line time and ReadFile
// by the line time of the bytes it returns. Behind a USB adapter (latencyTimerMs), replies
// reach the chip when their line time has passed after the burst and the host when the chip
// lets them go; ReadFile waits for that within its time-out.
class SimComm final : public CommApi {
 public:
  // CreateFile succeeds only for DevicePath(port). `device` and `clock` must outlive this.
  SimComm(Device& device, VirtualClock& clock, std::string port = "ttySIM0");

  // As on POSIX: a name without a slash lives under /dev, a name with one is a path.
  std::string DevicePath(const std::string& port) override;
  // Fails for another path, while the port is open (exclusive) and once the device unplugged.
  CommHandle CreateFile(const std::string& devicePath) override;
  bool SetupComm(CommHandle h, uint32_t inQueue, uint32_t outQueue) override;
  bool GetCommState(CommHandle h, CommState& state) override;
  // ApplyCommSettings, as the real port does.
  bool BuildCommDCB(const std::string& settings, CommState& state) override;
  // Records the host's baud rate and flags; the device checks reachability against them.
  bool SetCommState(CommHandle h, const CommState& state) override;
  bool SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) override;
  // PURGE_RXCLEAR drops the replies not yet read.
  bool PurgeComm(CommHandle h, uint32_t flags) override;
  // What the device has sent, at most `size` bytes (of a split reply, one piece per read);
  // when there is nothing, advances the clock by ReadTotalTimeoutConstant and returns true
  // with got == 0. False once the device unplugged and everything it sent has been read, or
  // when the port is not open.
  bool ReadFile(CommHandle h, void* buffer, uint32_t size, uint32_t& got) override;
  // Feeds the burst to the device with the recorded line settings. False when the port is
  // not open or the device unplugged.
  bool WriteFile(CommHandle h, const void* data, uint32_t size, uint32_t& written) override;
  // Drops replies not yet read, as closing a real port does.
  bool CloseHandle(CommHandle h) override;
  // False, with LastFailureLostPort, once the device unplugged and everything it sent has been
  // read (as ReadFile tells it); neither the clock nor the line moves.
  bool ClearCommError(CommHandle h) override;
  // The device's latencyTimerMs: the simulated adapter takes no request for low latency.
  AdapterLatency LatencyTimer(CommHandle h) override;
  std::string LastErrorText() override { return lastError_; }
  // True after a read, write or status query failed because the device unplugged.
  bool LastFailureLostPort() override { return lost_; }

  bool IsOpen() const { return open_; }
  const CommState& State() const { return state_; }
  const CommTimeouts& Timeouts() const { return timeouts_; }
  LineSettings Line() const;
  uint32_t Opens() const { return opens_; }

 private:
  bool Valid(CommHandle h);
  void PassLineTime(std::size_t bytes);
  // The virtual time since this object was made, for the adapter.
  UsbAdapter::Time Now() const;
  std::chrono::nanoseconds LineTime(std::size_t bytes) const;
  // Hands the device's replies to the adapter: they reach it once their line time has passed.
  void FeedAdapter();
  void DiscardReplies();
  // Whether a reply or part of one is still on its way to the host.
  bool RepliesPending() const;
  // ReadFile behind the adapter: what it lets go within the read time-out.
  void ReadThroughAdapter(void* buffer, uint32_t size, uint32_t& got);

  Device& device_;
  VirtualClock& clock_;
  std::string port_;
  bool open_ = false;
  uint32_t opens_ = 0;
  CommState state_;
  CommTimeouts timeouts_;
  std::string lastError_;
  bool lost_ = false;
  uint32_t lastBurstTick_ = 0;
  uint64_t owedBitMs_ = 0;  // line time not yet passed on to the millisecond clock
  uint32_t startTick_;
  UsbAdapter adapter_;
  UsbAdapter::Time lineFree_{0};  // when the reply now on the line has reached the adapter
  std::string taken_;             // bytes the adapter let go that a read had no room for
};

}  // namespace tarnock::devsim
