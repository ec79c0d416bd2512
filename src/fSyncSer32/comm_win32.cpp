// The comm API on Windows: kernel32's communications functions on a synchronous handle.
#include <windows.h>

#include <algorithm>
#include <map>

// windows.h spells these as macros; the comm API uses them as its own names.
#undef CreateFile
#undef BuildCommDCB
#undef PURGE_TXCLEAR
#undef PURGE_RXCLEAR
#undef RTS_CONTROL_DISABLE
#undef RTS_CONTROL_ENABLE
#undef RTS_CONTROL_HANDSHAKE
#undef RTS_CONTROL_TOGGLE

#include "fSyncSer32/comm_api.h"

namespace tarnock {
namespace {

constexpr const char* kPortInUse = "the port is in use by another program";
constexpr const char* kDevicePrefix = "\\\\.\\";

// The flag word holds the DCB's bitfields at their positions in the DCB's flag word.
constexpr uint32_t kDtrControlShift = 4;
constexpr uint32_t kDsrSensitivity = 1u << 6;
constexpr uint32_t kTXContinueOnXoff = 1u << 7;
constexpr uint32_t kErrorChar = 1u << 10;
constexpr uint32_t kNull = 1u << 11;
constexpr uint32_t kAbortOnError = 1u << 14;

// The errors with which reads, writes and status queries on an open port fail once its
// device has gone: Wine's ports after their pseudo-terminal hung up (not ready), and on
// Windows the USB serial drivers' answers for a pulled adapter.
bool DeviceGone(DWORD error) {
  switch (error) {
    case ERROR_NOT_READY:
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return true;
    default:
      return false;
  }
}

HANDLE ToHandle(CommHandle h) { return reinterpret_cast<HANDLE>(h); }

uint32_t Bit(bool on, uint32_t mask) { return on ? mask : 0; }

uint32_t FlagsOf(const DCB& d) {
  return Bit(d.fBinary, dcb::fBinary) | Bit(d.fParity, dcb::fParity) |
         Bit(d.fOutxCtsFlow, dcb::fOutxCtsFlow) | Bit(d.fOutxDsrFlow, dcb::fOutxDsrFlow) |
         (static_cast<uint32_t>(d.fDtrControl) << kDtrControlShift) |
         Bit(d.fDsrSensitivity, kDsrSensitivity) | Bit(d.fTXContinueOnXoff, kTXContinueOnXoff) |
         Bit(d.fOutX, dcb::fOutX) | Bit(d.fInX, dcb::fInX) | Bit(d.fErrorChar, kErrorChar) |
         Bit(d.fNull, kNull) | (static_cast<uint32_t>(d.fRtsControl) << dcb::fRtsControlShift) |
         Bit(d.fAbortOnError, kAbortOnError);
}

void ApplyFlags(uint32_t flags, DCB& d) {
  d.fBinary = (flags & dcb::fBinary) != 0;
  d.fParity = (flags & dcb::fParity) != 0;
  d.fOutxCtsFlow = (flags & dcb::fOutxCtsFlow) != 0;
  d.fOutxDsrFlow = (flags & dcb::fOutxDsrFlow) != 0;
  d.fDtrControl = (flags >> kDtrControlShift) & 3;
  d.fDsrSensitivity = (flags & kDsrSensitivity) != 0;
  d.fTXContinueOnXoff = (flags & kTXContinueOnXoff) != 0;
  d.fOutX = (flags & dcb::fOutX) != 0;
  d.fInX = (flags & dcb::fInX) != 0;
  d.fErrorChar = (flags & kErrorChar) != 0;
  d.fNull = (flags & kNull) != 0;
  d.fRtsControl = (flags & dcb::fRtsControlMask) >> dcb::fRtsControlShift;
  d.fAbortOnError = (flags & kAbortOnError) != 0;
}

void ToDcb(const CommState& state, DCB& d) {
  d.BaudRate = state.BaudRate;
  d.ByteSize = state.ByteSize;
  d.Parity = state.Parity;
  d.StopBits = state.StopBits;
  ApplyFlags(state.Flags, d);
}

void FromDcb(const DCB& d, CommState& state) {
  state.BaudRate = d.BaudRate;
  state.ByteSize = d.ByteSize;
  state.Parity = d.Parity;
  state.StopBits = d.StopBits;
  state.Flags = FlagsOf(d);
}

DCB EmptyDcb() {
  DCB d{};
  d.DCBlength = sizeof d;
  return d;
}

// The system's text for `error`, without the trailing line break.
std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = length ? std::string(text, length) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message;
}

class Win32CommApi final : public CommApi {
 public:
  explicit Win32CommApi(LatencyLookup latency) : latency_(std::move(latency)) {}

  std::string DevicePath(const std::string& port) override {
    // The device namespace opens COM10 and above as well as COM1 to COM9.
    return kDevicePrefix + port;
  }

  CommHandle CreateFile(const std::string& devicePath) override {
    const HANDLE h = ::CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // Without sharing, a port that another program holds answers "access denied".
      lastError_ = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                       ? kPortInUse
                       : SystemMessage(error);
      return kInvalidCommHandle;
    }
    // The FTDI driver keeps the adapter's latency timer in its settings, where only the user
    // changes it; a program cannot ask for less, so the timer found now stays in force.
    timers_[reinterpret_cast<CommHandle>(h)] = latency_(devicePath);
    return reinterpret_cast<CommHandle>(h);
  }

  bool SetupComm(CommHandle h, uint32_t inQueue, uint32_t outQueue) override {
    return Check(::SetupComm(ToHandle(h), inQueue, outQueue));
  }

  bool GetCommState(CommHandle h, CommState& state) override {
    DCB d = EmptyDcb();
    if (!Check(::GetCommState(ToHandle(h), &d))) return false;
    FromDcb(d, state);
    return true;
  }

  bool BuildCommDCB(const std::string& settings, CommState& state) override {
    DCB d = EmptyDcb();
    ToDcb(state, d);
    if (!Check(::BuildCommDCBA(settings.c_str(), &d))) return false;
    FromDcb(d, state);
    return true;
  }

  bool SetCommState(CommHandle h, const CommState& state) override {
    // Start from the port's own block: it holds what CommState does not (XON/XOFF limits and
    // characters).
    DCB d = EmptyDcb();
    if (!Check(::GetCommState(ToHandle(h), &d))) return false;
    ToDcb(state, d);
    return Check(::SetCommState(ToHandle(h), &d));
  }

  bool SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) override {
    // As given: ReadFile below waits for a single byte, so the total time-out bounds its wait
    // and the byte ends it the moment it comes.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
    t.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
    return Check(::SetCommTimeouts(ToHandle(h), &t));
  }

  bool PurgeComm(CommHandle h, uint32_t flags) override {
    // Our purge flags carry the system's values.
    return Check(::PurgeComm(ToHandle(h), flags));
  }

  bool ReadFile(CommHandle h, void* buffer, uint32_t size, uint32_t& got) override {
    // A read must come back as soon as a reply's bytes are there, not when a time-out passes,
    // which would then be added to every exchange. A read for more bytes than come ends only
    // at a time-out: the total one, or an interval one after the last byte (at least a
    // millisecond, and more under Wine, per reply). The documented early return (interval
    // and multiplier MAXDWORD) is not kept by Wine 8. So wait for the first byte alone, which
    // fills the buffer and returns at once, then take what the driver holds behind it.
    got = 0;
    lost_ = false;
    if (size == 0) return true;
    DWORD count = 0;
    if (!CheckIo(h, ::ReadFile(ToHandle(h), buffer, 1, &count, nullptr))) return false;
    got = count;
    if (count == 1 && size == 1) return true;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(ToHandle(h), &errors, &status)) {
      // A port whose device has gone may answer reads with silence; its status query tells.
      const DWORD error = ::GetLastError();
      if (count == 0 && DeviceGone(error)) return FailIo(error);
      return true;  // a byte already read is handed out alone; the next read fails
    }
    if (count == 0 || status.cbInQue == 0) return true;
    const DWORD queued = std::min<DWORD>(status.cbInQue, size - 1);
    if (::ReadFile(ToHandle(h), static_cast<char*>(buffer) + 1, queued, &count, nullptr)) {
      got += count;
    }
    return true;
  }

  bool WriteFile(CommHandle h, const void* data, uint32_t size, uint32_t& written) override {
    lost_ = false;
    DWORD count = 0;
    const bool ok = CheckIo(h, ::WriteFile(ToHandle(h), data, size, &count, nullptr));
    written = count;
    return ok;
  }

  bool CloseHandle(CommHandle h) override {
    timers_.erase(h);
    return Check(::CloseHandle(ToHandle(h)));
  }

  bool ClearCommError(CommHandle h) override {
    lost_ = false;
    DWORD errors = 0;
    COMSTAT status{};
    if (::ClearCommError(ToHandle(h), &errors, &status)) return true;
    return FailIo(::GetLastError());
  }

  AdapterLatency LatencyTimer(CommHandle h) override {
    const auto found = timers_.find(h);
    return found == timers_.end() ? AdapterLatency{} : found->second;
  }

  std::string LastErrorText() override { return lastError_; }

  bool LastFailureLostPort() override { return lost_; }

 private:
  // Keeps the system's reason when a call returned FALSE; passes the outcome on.
  bool Check(BOOL result) {
    if (!result) lastError_ = SystemMessage(::GetLastError());
    return result != FALSE;
  }

  // Check for a read or write on `h`: also notes whether the device has gone. An aborted call
  // means that of some drivers once the device was removed, and also that of a port set to
  // abort on a line error until its errors are cleared: the status query tells them apart.
  bool CheckIo(CommHandle h, BOOL result) {
    if (result) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_OPERATION_ABORTED && !ClearCommError(h)) return false;
    return FailIo(error);
  }
  bool FailIo(DWORD error) {
    lost_ = DeviceGone(error);
    lastError_ = SystemMessage(error);
    return false;
  }

  LatencyLookup latency_;
  std::string lastError_;
  bool lost_ = false;
  std::map<CommHandle, AdapterLatency> timers_;  // what latency_ gave for each open handle
};

}  // namespace

std::unique_ptr<CommApi> MakeNativeCommApi(LatencyLookup latency) {
  return std::make_unique<Win32CommApi>(std::move(latency));
}

}  // namespace tarnock
