// One flash run on the console, as main starts it for each --port and the station for each
// device: the same run on a platform of its own, its events on a face, its row in the record.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/trace.h"
#include "common/exit_status.h"
#include "flash/flash_port.h"
#include "record/run_record.h"
#include "signature/trust.h"

namespace tarnock::cli {

// What every run of the process shares: the flash file read once, whose bytes are checked and
// flashed, the keys its signature is checked against, and the estimates of its runs.
struct RunInputs {
  std::shared_ptr<const FlashFile> file;  // nullptr: it could not be read; each run says so
  std::string fileSha256;                 // its digest, as the record keeps it
  int64_t releaseId = 0;                  // the line's release it is; 0: a file of its own
  TrustedKeys keys;
  std::shared_ptr<RunEstimates> estimates;  // nullptr without a file
};

// Takes the trusted keys as `options` ask: the folders', then --trusted-key's, and whether a
// signature is required. False when a key file of --trusted-key cannot be taken (the reason
// on stderr): a usage error.
bool TakeTrustedKeys(const Options& options, TrustedKeys& keys);

// Reads the flash file `options` name (none for a station that follows its line) and takes the
// trusted keys, saying on stderr why a folder or key file was passed over. False as
// TakeTrustedKeys.
bool PrepareRuns(const Options& options, RunInputs& inputs);

// The record at `target` (a file or a server URI), or nullptr after saying on stderr why it
// cannot be opened.
std::unique_ptr<ResultStore> OpenRecord(const std::string& target);

// The record every run of the process adds its row to, with what all rows share.
class Recorder {
 public:
  // `target`: the record as --results names it.
  Recorder(ResultStore& store, const std::string& target)
      : store_(store), shown_(ShownTarget(target)), station_(HostName()) {}
  // Completes `row` (station) and writes it; says on the run's face, naming the record, why
  // when it could not, and returns false then.
  bool Add(RunRecord row, RunConsole& console);
  // Whether the device with USB serial number `usbSerial` passed at this station before.
  bool HasPassed(const std::string& usbSerial) { return store_.HasPassed(usbSerial, station_); }
  // True once a row could not be written.
  bool Failed() const { return failed_.load(); }
  // From now on the store's own news (a server away, rows sent later) goes to `face`.
  void Report(Face& face);
  // After the last run: the store's last word, such as rows that wait for a server, on `face`.
  void Finish(Face& face);

 private:
  ResultStore& store_;
  const std::string shown_;
  const std::string station_;
  std::atomic<bool> failed_{false};
};

// One flash of `inputs` (FlashWithRetries, up to --retries attempts after the first), its
// events on `face` under the run's id, cancelled by Ctrl-C. `port` empty: the window's own
// choice, the first port of its list. With a `recorder`, each attempt's row is written when it
// ends. Returns the exit status of the last attempt (kInterrupted after Ctrl-C in a pause), also
// reported as the run's last event.
int FlashPort(const Options& options, const RunInputs& inputs, const std::string& port,
              size_t index, Face& face, TraceFile* trace, Recorder* recorder);

// With --once-per-serial: when the device on `port` has a USB serial number that passed at
// this station before, records it as already flashed (with the file of `inputs` it would have
// flashed), says so on `face` and returns true.
bool PassOver(const RunInputs& inputs, const std::string& port, size_t index, Face& face,
              Recorder& recorder);

}  // namespace tarnock::cli
