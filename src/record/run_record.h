// The record of runs: one row per run, written when the run ends, so that a station keeps
// every device it flashed on record. The store behind it is a seam: an SQLite file, or a
// PostgreSQL server with that file as its outbox.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "run/run_observer.h"

namespace tarnock {

// The version of the record's table in its SQLite file; a file written by a later version is
// left alone.
inline constexpr int kRecordSchemaVersion = 6;

// The record's file in the current folder: a station's record when none is named, and the
// outbox of a record kept on a server.
inline constexpr const char* kDefaultRecordFile = "tarnock-results.sqlite";

// What a row of the record is.
inline constexpr const char* kRowRun = "run";  // a run that tried the device
// A device that the station passed over: its USB serial number had passed before.
inline constexpr const char* kRowAlreadyFlashed = "already flashed";

// One run as the record keeps it. Texts are UTF-8; an empty text is stored as NULL (unknown).
struct RunRecord {
  std::string started;                 // UTC, ISO 8601 with milliseconds: 2024-05-06T07:08:09.123Z
  std::string ended;                   // the same, when the run had ended
  std::string station;                 // the host name
  std::string port;                    // the port's name as the run used it
  std::string byId;                    // its /dev/serial/by-id link, where known
  std::string usbSerial;               // the USB device's serial number, where known
  std::string project;                 // the flash file's project, once loaded
  std::string fileSha256;              // the flash file's SHA-256, 64 hex digits
  std::string signer;                  // the key id that signed the flash file; empty: unsigned
  std::optional<uint16_t> enableMode;  // the mode that brought the loader up
  std::optional<DeviceVersions> device;  // what the device check read
  int result = 0;                        // the run's exit status: 0, its result code, 3 or 130
  std::string text;                      // the closing message, lines joined by "\n"
  std::string detail;                    // its detail lines, joined by "\n"
  double durationS = 0;
  int attempt = 1;  // which try at the device this run was, from 1
  std::string kind = kRowRun;
  int64_t releaseId = 0;  // the line's release it flashed; 0: a flash file of the station's own
};

// Where rows go. Add may be called from several threads; each row is on disk when it returns.
class ResultStore {
 public:
  virtual ~ResultStore() = default;
  // Writes `row` and commits it; false with the reason in `error` when it could not.
  virtual bool Add(const RunRecord& row, std::string& error) = 0;
  // From now until Finish, `say` gets a line for the user whenever the store has news of its
  // own (a server away, rows sent later); it may be called from a thread of the store's.
  virtual void Notify(std::function<void(const std::string&)> /*say*/) {}
  // Whether the record holds a passed run (result 0, kind run) of the device with the USB
  // serial number `usbSerial` at the station `station`: the rows this store wrote itself (a
  // server's outbox holds the station's own). False also when the record cannot tell.
  virtual bool HasPassed(const std::string& usbSerial, const std::string& station) = 0;
  // After the last row: delivers what it can and returns a line saying what remains, or an
  // empty one when there is nothing to say. No notices follow.
  virtual std::string Finish() { return {}; }
};

// Whether `target` names a PostgreSQL server (a postgresql:// or postgres:// URI).
bool IsServerTarget(const std::string& target);

// `target` as messages show it: a file's path as it is, a server's URI as ShownServerUri makes
// it, without its password.
std::string ShownTarget(const std::string& target);

// The store at `target`: a file path (SQLite; made with its table when missing), or a
// PostgreSQL URI, whose rows go first into kDefaultRecordFile as their outbox. nullptr with
// the reason in `error` when it cannot be opened or holds no table we can write to.
std::unique_ptr<ResultStore> OpenResultStore(const std::string& target, std::string& error);

// The current time in UTC as the record writes it.
std::string UtcNow();

// `time` as the record writes its times: "2024-05-06T07:08:09.123Z".
std::string RecordTime(std::chrono::sys_time<std::chrono::milliseconds> time);

// This machine's host name; empty when it cannot be learnt.
std::string HostName();

// A text the system handed the program (its arguments, the host name) in UTF-8, as the record
// keeps texts and SQLite takes file names: Windows hands them over in the ANSI code page.
std::string SystemTextToUtf8(const std::string& text);

}  // namespace tarnock
