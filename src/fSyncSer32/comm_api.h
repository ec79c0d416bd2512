// The comm API seam: the few operating-system calls a synchronous serial port needs, in the
// shape of the Win32 communications functions. Implementations: comm_posix.cpp (termios),
// comm_win32.cpp (kernel32), and the device simulator's in-process line (tests).
// No platform header may be included here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fSyncSer32/adapter_latency.h"

namespace tarnock {

using CommHandle = std::intptr_t;
inline constexpr CommHandle kInvalidCommHandle = -1;

// Device control block: the port state. Flag bits as the Win32 DCB keeps them.
struct CommState {
  uint32_t BaudRate = 0;
  uint32_t Flags = 0;
  uint8_t ByteSize = 8;
  uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
};

namespace dcb {
inline constexpr uint32_t fBinary = 1u << 0;
inline constexpr uint32_t fParity = 1u << 1;
inline constexpr uint32_t fOutxCtsFlow = 1u << 2;
inline constexpr uint32_t fOutxDsrFlow = 1u << 3;
inline constexpr uint32_t fOutX = 1u << 8;
inline constexpr uint32_t fInX = 1u << 9;
inline constexpr uint32_t fRtsControlShift = 12;
inline constexpr uint32_t fRtsControlMask = 3u << fRtsControlShift;  // 0x3000
inline constexpr uint32_t RTS_CONTROL_DISABLE = 0;
inline constexpr uint32_t RTS_CONTROL_ENABLE = 1;
inline constexpr uint32_t RTS_CONTROL_HANDSHAKE = 2;
inline constexpr uint32_t RTS_CONTROL_TOGGLE = 3;
}  // namespace dcb

struct CommTimeouts {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
};

inline constexpr uint32_t PURGE_TXCLEAR = 0x0004;
inline constexpr uint32_t PURGE_RXCLEAR = 0x0008;

class CommApi {
 public:
  virtual ~CommApi() = default;

  // The path that CreateFile opens for a port name: "\\.\" + name on Windows; on POSIX the
  // name under /dev when it holds no slash, else the name as given.
  virtual std::string DevicePath(const std::string& port) = 0;
  // Opens the device for reading and writing, exclusively (a port another opener holds
  // fails). kInvalidCommHandle on failure.
  virtual CommHandle CreateFile(const std::string& devicePath) = 0;
  virtual bool SetupComm(CommHandle h, uint32_t inQueue, uint32_t outQueue) = 0;
  virtual bool GetCommState(CommHandle h, CommState& state) = 0;
  // Applies a settings text such as "baud=19200 parity=n data=8 stop=1" to `state`, and
  // switches XON/XOFF and hardware flow control off. False for a text it cannot read.
  virtual bool BuildCommDCB(const std::string& settings, CommState& state) = 0;
  virtual bool SetCommState(CommHandle h, const CommState& state) = 0;
  virtual bool SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) = 0;
  virtual bool PurgeComm(CommHandle h, uint32_t flags) = 0;
  // Blocks at most ReadTotalTimeoutConstant ms; may return as soon as bytes are there.
  // True with got == 0 when nothing arrived; false when the read itself failed (port gone).
  virtual bool ReadFile(CommHandle h, void* buffer, uint32_t size, uint32_t& got) = 0;
  // Blocks at most WriteTotalTimeoutConstant ms; `written` may fall short when it passes.
  virtual bool WriteFile(CommHandle h, const void* data, uint32_t size, uint32_t& written) = 0;
  virtual bool CloseHandle(CommHandle h) = 0;
  // Asks whether the device behind the open handle `h` is still there, without reading or
  // writing: the port's error and status query, which fails once the device has gone. False
  // when the query fails; LastFailureLostPort then tells whether the device has gone. An
  // implementation that cannot tell answers true.
  virtual bool ClearCommError(CommHandle) { return true; }
  // The operating system's reason for the last failed call, for diagnostics
  // (e.g. "permission denied; the port belongs to group dialout").
  virtual std::string LastErrorText() = 0;
  // True when the last failed ReadFile, WriteFile or ClearCommError failed because the device
  // itself has gone (unplugged, hung up), so that no later call on the handle can succeed. An
  // implementation that cannot tell answers false.
  virtual bool LastFailureLostPort() { return false; }
  // The adapter's latency timer that stays in force while `h` is open: where the driver took
  // the request for low latency made at CreateFile, or the port has no such timer, or the
  // system does not tell, ms is 0.
  virtual AdapterLatency LatencyTimer(CommHandle) { return {}; }
};

// BuildCommDCB's work for the comm APIs without a system call for it (termios, the simulated
// line). Reads the settings text, words "key=value" separated by blanks in any order and any
// subset, keys in any case: baud 1-429496729, parity one of n, o, e, m, s in any case (none,
// odd, even, mark, space as CommState numbers them), data 5-8, stop 1, 1.5 or 2. Applies them
// to `state` with fBinary on, fParity on exactly when there is parity, XON/XOFF and CTS/DSR
// flow control off and an RTS handshake turned into RTS on; other RTS controls stay. False,
// `state` unchanged, for a text it cannot read.
bool ApplyCommSettings(const std::string& settings, CommState& state);

// The machine's real comm API (termios on POSIX, kernel32 on Windows), whose LatencyTimer is
// what `latency` gave for the port when CreateFile opened it. An instance keeps the last
// failure's reason (and, on POSIX, what termios cannot hold per handle), so it serves one
// thread at a time: give each run its own.
std::unique_ptr<CommApi> MakeNativeCommApi(LatencyLookup latency);

}  // namespace tarnock
