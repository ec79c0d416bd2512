/*
 * Runs a serial port through a CommApi and turns each failed step into a numbered code, keeping
 * the system's reason beside it. The setters only store values; Open applies them in a fixed order
 * and marks the port active at the very end, which the other calls test before they touch the
 * handle. A failure that means the device has gone sets a lost mark, after which Read and Write
 * fail without a system call until an Open succeeds. The line-control calls change bits in the
 * port's current state instead of building a new one.
 */
#include "fSyncSer32/fSyncSer32.h"

#include <cctype>
#include <cstdio>

namespace {

using tarnock::CommState;
namespace dcb = tarnock::dcb;

// One read drains up to this many bytes, so a poll loop keeps up with any line rate.
constexpr uint32_t kReadBufferSize = 64000;

// Line-control masks of the state's flag word.
constexpr uint32_t kRtsControlBits = dcb::fRtsControlMask;                                // 0x3000
constexpr uint32_t kRtsOnBits = dcb::RTS_CONTROL_ENABLE << dcb::fRtsControlShift;         // 0x1000
constexpr uint32_t kHandshakeBits = dcb::RTS_CONTROL_HANDSHAKE << dcb::fRtsControlShift;  // 0x2000
constexpr uint32_t kFlowOnClear = kRtsControlBits | dcb::fOutxCtsFlow;                    // 0x3004
constexpr uint32_t kFlowOnSet = kHandshakeBits | dcb::fOutxCtsFlow;                       // 0x2004

// The table is built from the same rows as the SerialCode enum, so a new row brings its number and
// its text together.
struct CodeText {
  int code;
  const char* text;
};

#define TARNOCK_SERIAL_TEXT(name, code, text) {code, text},
constexpr CodeText kTexts[] = {TARNOCK_SERIAL_CODES(TARNOCK_SERIAL_TEXT)};
#undef TARNOCK_SERIAL_TEXT
constexpr const char* kUnknownText = "Unbekannter Fehler";

std::string LowerCase(std::string text) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 0x7F can
  // have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TSyncSer32::TSyncSer32(tarnock::CommApi& api) : api_(api) {}

void TSyncSer32::SetPort(const std::string& port) { port_ = port; }
void TSyncSer32::SetDataBits(int32_t bits) { dataBits_ = bits; }
void TSyncSer32::SetParity(const std::string& parity) { parity_ = parity; }
void TSyncSer32::SetStopBits(int32_t bits) { stopBits_ = bits; }
void TSyncSer32::SetReadTimeout(int32_t ms) { readTimeout_ = ms; }
void TSyncSer32::SetWriteTimeout(int32_t ms) { writeTimeout_ = ms; }
void TSyncSer32::SetBaudrate(int32_t baud) { baudrate_ = baud; }
void TSyncSer32::SetInQueue(int32_t bytes) { inQueue_ = bytes; }
void TSyncSer32::SetOutQueue(int32_t bytes) { outQueue_ = bytes; }

tarnock::CommHandle TSyncSer32::GetCommHandle() const { return handle_; }
bool TSyncSer32::Active() const { return active_; }

// Call it right after the failed step, since the next call on the API may replace the error text.
uint16_t TSyncSer32::Fail(uint16_t code) {
  lastSystemError_ = api_.LastErrorText();
  return code;
}

uint16_t TSyncSer32::FailOpen(uint16_t code) {
  // The reason is fetched before the handle is closed, so a failing close cannot overwrite it.
  Fail(code);
  // The reason of the failed step matters more than a failure of this clean-up.
  api_.CloseHandle(handle_);
  return code;
}

uint16_t TSyncSer32::Open() {
  handle_ = api_.CreateFile(api_.DevicePath(port_));
  if (handle_ == tarnock::kInvalidCommHandle) return Fail(tarnock::kSerialCannotOpen);
  if (!api_.SetupComm(handle_, static_cast<uint32_t>(inQueue_), static_cast<uint32_t>(outQueue_))) {
    return FailOpen(tarnock::kSerialQueuesNotSet);
  }
  // The settings are laid over the state the port already has, so what the string does not name
  // starts from the port's own values.
  CommState state;
  if (!api_.GetCommState(handle_, state)) return FailOpen(tarnock::kSerialStateNotRead);
  // For 9600 baud, parity "N", 8 data bits and 1 stop bit this gives "baud=9600 parity=n data=8
  // stop=1".
  const std::string settings =
      "baud=" + std::to_string(baudrate_) + " parity=" + LowerCase(parity_) +
      " data=" + std::to_string(dataBits_) + " stop=" + std::to_string(stopBits_);
  if (!api_.BuildCommDCB(settings, state)) return FailOpen(tarnock::kSerialSettingsRefused);
  if (!api_.SetCommState(handle_, state)) return FailOpen(tarnock::kSerialStateNotSet);
  tarnock::CommTimeouts timeouts;
  timeouts.ReadTotalTimeoutConstant = static_cast<uint32_t>(readTimeout_);
  timeouts.WriteTotalTimeoutConstant = static_cast<uint32_t>(writeTimeout_);
  if (!api_.SetCommTimeouts(handle_, timeouts)) return FailOpen(tarnock::kSerialTimeoutsNotSet);
  // Reached only when each step succeeded; an Open that fails leaves the active mark, the lost
  // mark and the latency as they were.
  active_ = true;
  portLost_ = false;
  latency_ = api_.LatencyTimer(handle_);
  return tarnock::kSerialOk;
}

uint16_t TSyncSer32::Purge() {
  if (!active_) return tarnock::kSerialNotOpen;
  if (!api_.PurgeComm(handle_, tarnock::PURGE_RXCLEAR | tarnock::PURGE_TXCLEAR))
    return Fail(tarnock::kSerialPurgeFailed);
  return tarnock::kSerialOk;
}

bool TSyncSer32::Close() {
  if (!active_) return true;
  // Cleared before the handle is closed, so that a second Close after a failure does not pass the
  // same handle on again.
  active_ = false;
  if (api_.CloseHandle(handle_)) return true;
  lastSystemError_ = api_.LastErrorText();
  return false;
}

bool TSyncSer32::CheckLost() {
  // A status query that fails for another reason leaves the port usable and the stored error text
  // unchanged.
  if (active_ && !portLost_ && !api_.ClearCommError(handle_)) {
    portLost_ = api_.LastFailureLostPort();
    if (portLost_) lastSystemError_ = api_.LastErrorText();
  }
  return portLost_;
}

uint16_t TSyncSer32::Write(const std::string& data) {
  if (!active_) return tarnock::kSerialNotOpen;
  // A device that has gone takes nothing more; the reason it went stays the reason.
  if (portLost_) return tarnock::kSerialWriteFailed;
  uint32_t written = 0;
  const auto size = static_cast<uint32_t>(data.size());
  if (!api_.WriteFile(handle_, data.data(), size, written)) {
    // Not each failure means a lost port: after any other one, the next Write tries the system
    // again.
    portLost_ = api_.LastFailureLostPort();
    return Fail(tarnock::kSerialWriteFailed);
  }
  if (written != size) {
    // The call succeeded, so the system has no reason to give: the numbers are the reason.
    lastSystemError_ = "only " + std::to_string(written) + " of " + std::to_string(size) +
                       " bytes were written within the write time-out";
    return tarnock::kSerialShortWrite;
  }
  if (OnWrite) OnWrite(*this, data);
  return tarnock::kSerialOk;
}

uint16_t TSyncSer32::Read(std::string& data) {
  if (!active_) return tarnock::kSerialNotOpen;
  if (portLost_) {
    data.clear();
    return tarnock::kSerialReadFailed;
  }
  // The caller's string is the read buffer: no second copy of up to 64000 bytes.
  data.assign(kReadBufferSize, '\0');
  uint32_t got = 0;
  if (!api_.ReadFile(handle_, data.data(), kReadBufferSize, got)) {
    data.clear();
    portLost_ = api_.LastFailureLostPort();
    return Fail(tarnock::kSerialReadFailed);
  }
  // Cuts the buffer to the bytes that came; with none, the string ends up empty.
  data.resize(got);
  if (got == 0) return tarnock::kSerialNothingRead;
  // Counted before OnRead runs, so the handler already sees this read in Deliveries.
  ++deliveries_;
  if (OnRead) OnRead(*this, data);
  return tarnock::kSerialOk;
}

uint16_t TSyncSer32::ChangeLineControl(uint32_t clear, uint32_t set) {
  if (!active_) return tarnock::kSerialOk;
  CommState state;
  if (!api_.GetCommState(handle_, state)) return Fail(tarnock::kSerialLineNotRead);
  // Clearing comes first, so a bit in both masks ends up set.
  state.Flags = (state.Flags & ~clear) | set;
  if (!api_.SetCommState(handle_, state)) return Fail(tarnock::kSerialLineNotSet);
  return tarnock::kSerialOk;
}

uint16_t TSyncSer32::SetRTS(bool value) {
  return ChangeLineControl(kRtsControlBits, value ? kRtsOnBits : 0);
}

// Switching on clears both RTS bits first: with enable (0x1000) in force, adding handshake
// (0x2000) alone would give 0x3000, which is toggle. Cleared first, the result is 0x2004,
// handshake with CTS flow.
uint16_t TSyncSer32::RTSCTSFlowControl(bool value) {
  // Switching off clears only the handshake bit: toggle falls back to enable, handshake to
  // disable.
  return value ? ChangeLineControl(kFlowOnClear, kFlowOnSet) : ChangeLineControl(kFlowOnSet, 0);
}

std::string TSyncSer32::ErrorToText(int code) {
  // Stays in place for a code that has no row in the table.
  const char* text = kUnknownText;
  for (const CodeText& entry : kTexts) {
    if (entry.code == code) text = entry.text;
  }
  char number[16];
  // The precision pads with zeros to four digits, so 100 becomes "0100"; sixteen characters hold
  // any 32-bit int with its sign.
  std::snprintf(number, sizeof number, "%.4d", code);
  return std::string("TSyncSer32 (#") + number + "): " + text;
}
