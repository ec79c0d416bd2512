// Synchronous serial port: line settings are stored first, Open opens and configures the
// port in one step, every call blocks at most its time-out and reports a numbered result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fSyncSer32/comm_api.h"

class TSyncSer32;

namespace tarnock {

// The serial port's result codes: one row each, its name, its number and its Windows-1252
// text (ErrorToText); literals are split where a hex digit follows an escape.
// clang-format off
#define TARNOCK_SERIAL_CODES(ROW)                                                                 \
  ROW(kSerialOk,              0,   "Befehl erfolgreich ausgef\xfchrt.")                            \
  ROW(kSerialCannotOpen,      100, "Ger\xe4t konnte nicht ge\xf6" "ffnet werden.")                 \
  ROW(kSerialQueuesNotSet,    101, "Puffergr\xf6\xdf" "e konnte nicht gesetzt werden.")            \
  ROW(kSerialStateNotRead,    102, "Status konnte nicht ermittelt werden.")                       \
  ROW(kSerialSettingsRefused, 103, "Ger\xe4te-Konfigurations-Block (DCB) konnte nicht erstellt "  \
                                   "werden.")                                                     \
  ROW(kSerialStateNotSet,     104, "Kommunikationseigenschaften konnten nicht definiert werden.") \
  ROW(kSerialTimeoutsNotSet,  105, "Grenzzeiten konnten nicht definiert werden.")                 \
  ROW(kSerialReadFailed,      106, "Von dem Ger\xe4t konnte nicht gelesen werden.")               \
  ROW(kSerialNothingRead,     107, "Keine Daten empfangen - Grenzzeit \xfc" "berschritten.")      \
  ROW(kSerialWriteFailed,     108, "Auf das Ger\xe4t konnte nicht geschrieben werden.")           \
  ROW(kSerialShortWrite,      109, "Gr\xf6\xdf" "enunterschied beim Senden von Daten (Senden <> " \
                                   "Gesendet).")                                                  \
  ROW(kSerialPurgeFailed,     110, "Leeren der Buffer nicht m\xf6glich.")                         \
  ROW(kSerialNotOpen,         111, "Anschlu\xdf wurde nicht ge\xf6" "ffnet.")                     \
  ROW(kSerialLineNotRead,     112, "GetCommState fehlgeschlagen.")                                \
  ROW(kSerialLineNotSet,      113, "SetCommState fehlgeschlagen.")
// clang-format on

#define TARNOCK_SERIAL_CODE(name, code, text) name = code,
enum SerialCode : uint16_t { TARNOCK_SERIAL_CODES(TARNOCK_SERIAL_CODE) };
#undef TARNOCK_SERIAL_CODE

// Whether `code` is one of the port's failures (100-113), which have texts of their own.
constexpr bool IsSerialFailure(uint16_t code) {
  return code >= kSerialCannotOpen && code <= kSerialLineNotSet;
}

}  // namespace tarnock

// Notified with the port and the bytes written (OnWrite) or read (OnRead).
using TSyncSerEvent = std::function<void(TSyncSer32& sender, const std::string& data)>;

class TSyncSer32 {
 public:
  // The port talks to the operating system only through `api`, which must outlive it.
  explicit TSyncSer32(tarnock::CommApi& api);

  // Setters store their value; it reaches the port at the next Open.
  void SetPort(const std::string& port);
  void SetDataBits(int32_t bits);
  void SetParity(const std::string& parity);  // "N", "E", "O", "M", "S"
  void SetStopBits(int32_t bits);
  void SetReadTimeout(int32_t ms);
  void SetWriteTimeout(int32_t ms);
  void SetBaudrate(int32_t baud);
  void SetInQueue(int32_t bytes);
  void SetOutQueue(int32_t bytes);

  tarnock::CommHandle GetCommHandle() const;
  // Opens the port exclusively and applies the settings and time-outs.
  // kSerialOk; kSerialCannotOpen; kSerialQueuesNotSet, kSerialStateNotRead,
  // kSerialSettingsRefused, kSerialStateNotSet, kSerialTimeoutsNotSet, after each of which the
  // handle is closed again. Does not look at the active state: callers close before they
  // reopen.
  uint16_t Open();
  // Empties the driver's buffers. kSerialOk; kSerialPurgeFailed; kSerialNotOpen.
  uint16_t Purge();
  // True when the port was not open or was closed successfully; it counts as closed either way.
  bool Close();
  // Writes all of `data` within the write time-out. kSerialOk; kSerialWriteFailed (at once,
  // without a system call, once PortLost); kSerialShortWrite (fewer bytes written than given);
  // kSerialNotOpen. OnWrite fires only on kSerialOk.
  uint16_t Write(const std::string& data);
  // Returns what arrived within the read time-out, up to 64000 bytes; may return as soon as
  // bytes are there. kSerialOk with data; kSerialReadFailed (data empty; at once, without a
  // system call, once PortLost); kSerialNothingRead (data empty); kSerialNotOpen (data
  // unchanged). OnRead fires only on kSerialOk.
  uint16_t Read(std::string& data);
  bool Active() const;
  // Read-modify-write of the port state; on a closed port they do nothing and return
  // kSerialOk. kSerialLineNotRead; kSerialLineNotSet.
  uint16_t SetRTS(bool value);
  uint16_t RTSCTSFlowControl(bool value);
  // "TSyncSer32 (#" + code, at least four digits + "): " + the code's Windows-1252 text.
  static std::string ErrorToText(int code);

  // Why the last call failed (our addition, for diagnostics): the operating system's reason,
  // or for a short write (kSerialShortWrite) how much was written.
  const std::string& LastSystemError() const { return lastSystemError_; }
  const std::string& Port() const { return port_; }
  // True once a Read, Write or CheckLost found that the port has gone away (the device
  // unplugged or hung up): no later call on it can succeed. It stays so, also after Close,
  // until the next successful Open.
  bool PortLost() const { return portLost_; }
  // On an open port that is not lost yet, asks the system whether its device is still there,
  // without reading or writing. Returns PortLost(). Our addition: a wait notices an unplugged
  // device at once, not at its next exchange.
  bool CheckLost();
  // The latency timer of the USB adapter behind the port, as the last successful Open found it
  // to stay while the port is open (ms 0: none, or not known).
  const tarnock::AdapterLatency& LatencyTimer() const { return latency_; }
  // Reads that returned bytes since the object was made: each is one delivery from whatever
  // stands between the line and the host.
  uint32_t Deliveries() const { return deliveries_; }

  TSyncSerEvent OnWrite;
  TSyncSerEvent OnRead;

 private:
  // Keeps the operating system's reason of the failed call and returns `code`.
  uint16_t Fail(uint16_t code);
  // Fail for the steps after CreateFile: the handle is closed again.
  uint16_t FailOpen(uint16_t code);
  // Read-modify-write of the state's flag word: clears `clear`, then sets `set`.
  uint16_t ChangeLineControl(uint32_t clear, uint32_t set);

  tarnock::CommApi& api_;
  tarnock::CommHandle handle_ = 0;
  bool active_ = false;
  std::string port_;
  int32_t dataBits_ = 0;
  std::string parity_;
  int32_t stopBits_ = 0;
  int32_t readTimeout_ = 0;
  int32_t writeTimeout_ = 0;
  int32_t baudrate_ = 0;
  int32_t inQueue_ = 0;
  int32_t outQueue_ = 0;
  std::string lastSystemError_;
  bool portLost_ = false;
  tarnock::AdapterLatency latency_;
  uint32_t deliveries_ = 0;
};
