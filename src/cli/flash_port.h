// One flash run on the console, as main starts it for each --port and the station for each
// device: the same run on a platform of its own, its events on a face, its row in the record.
#pragma once

#include <atomic>
#include <string>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/run_record.h"
#include "cli/trace.h"

namespace tarnock::cli {

inline constexpr int kInterrupted = 130;
// The exit status when a row of the record could not be written.
inline constexpr int kNotRecorded = 4;

// A private copy of the flash file for one of several parallel runs: a run holds its flash
// file exclusively while it loads it, so runs sharing one file would refuse each other.
// Removed with the object; without a readable source, the runs use the source and fail alike.
class FlashFileCopy {
 public:
  explicit FlashFileCopy(const std::string& source);
  ~FlashFileCopy();
  FlashFileCopy(const FlashFileCopy&) = delete;
  FlashFileCopy& operator=(const FlashFileCopy&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string copy_;
};

// The record every run of the process adds its row to, with what all rows share.
class Recorder {
 public:
  // `fileSha256`: the digest of the flash file the runs load.
  Recorder(ResultStore& store, std::string fileSha256)
      : store_(store), station_(HostName()), fileSha256_(std::move(fileSha256)) {}
  // Completes `row` (station, file digest, the port's by-id link and USB serial number) and
  // writes it; says on the run's face why when it could not.
  void Add(RunRecord row, RunConsole& console);
  // True once a row could not be written.
  bool Failed() const { return failed_.load(); }
  // From now on the store's own news (a server away, rows sent later) goes to `face`.
  void Report(Face& face);
  // After the last run: the store's last word, such as rows that wait for a server, on `face`.
  void Finish(Face& face);

 private:
  ResultStore& store_;
  const std::string station_;
  const std::string fileSha256_;
  std::atomic<bool> failed_{false};
};

// One run, as Next on the port page starts it, on a platform of its own. `port` empty: the
// window's own choice, the first port of its list. With a `recorder`, the run's row is written
// when it ends. Returns the exit status of the run, also reported as the run's last event.
int FlashPort(const Options& options, const std::string& port, size_t index, Face& face,
              TraceFile* trace, Recorder* recorder);

}  // namespace tarnock::cli
