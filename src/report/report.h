// A report on the record of runs: devices and runs per day (or hour), per station and per flash
// file, failures by result code, run durations and retries, computed from the rows alone so
// that a file and a server give the same report. Its renderings: a table for the terminal, one JSON
// document, one self-contained HTML page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/record_reader.h"

namespace tarnock::report {

// Runs that passed and failed, and the devices they were at; a row of a device passed over
// counts in neither. A device is the chain of one run's attempts (1 to n): it passed at its
// first attempt, passed in the end, or failed in the end.
struct Tally {
  int passed = 0;  // runs
  int failed = 0;
  int devices = 0;
  int firstPass = 0;  // devices whose first attempt passed
  int finalPass = 0;  // devices whose last attempt passed, the first-pass ones among them
  int Runs() const { return passed + failed; }
  int FailedDevices() const { return devices - finalPass; }
  // passed / (passed + failed); nullopt without runs.
  std::optional<double> Yield() const;
  // firstPass / devices and finalPass / devices; nullopt without devices.
  std::optional<double> FirstPassYield() const;
  std::optional<double> FinalYield() const;
};

struct PeriodTally {
  std::string start;  // the UTC day (2026-12-17) or hour (2026-12-17 08:00)
  Tally tally;
};

struct FailureTally {
  int code = 0;
  int devices = 0;   // devices whose last attempt ended so
  int retried = 0;   // attempts that ended so and were tried again
  std::string text;  // the closing message, its lines joined by blanks
};

struct StationTally {
  std::string station;
  Tally tally;
};

struct FileTally {
  std::string sha256;  // empty: the run did not load a file
  std::string signer;  // empty: unsigned
  Tally tally;
};

struct Report {
  RecordRange range;   // as read; empty bounds are open
  std::string covers;  // the range in words, in UTC
  bool hourly = false;
  Tally total;
  int alreadyFlashed = 0;
  // A device counts where its first attempt was: its period, its station, its flash file.
  std::vector<PeriodTally> periods;     // in time order, only those with rows
  std::vector<FailureTally> failures;   // most devices first, then most retried, then by code
  std::vector<StationTally> stations;   // by name
  std::vector<FileTally> files;         // by SHA-256, then signer
  std::optional<double> medianS, p95S;  // of the runs' durations; nullopt without runs
  int retryRuns = 0;                    // runs that were a second or later attempt
  int retriedDevices = 0;               // devices with more than one attempt
};

// The report on `runs`, the rows the record holds in `range`, in the order they started. An
// attempt after the first continues the device of the attempt before it at the same station:
// the one with the same USB serial number where both have one (a retry follows its device to
// another port), else the one at the same port. A retry whose earlier attempt lies outside the
// range starts a device of its own. A period is an hour when the
// range spans at most a day (or, with a bound open, when every run started on one UTC day),
// else a UTC day. The median is the middle duration (the mean of the two middle ones), the
// 95th percentile the smallest duration at least 95 % of the runs do not exceed.
Report Compute(const std::vector<RecordedRun>& runs, const RecordRange& range);

// One device as the live page lists it: where and when its first attempt started, how many
// attempts it took and how its last one ended.
struct DeviceResult {
  std::string started;
  std::string station;
  std::string port;
  std::string usbSerial;
  int attempts = 1;
  int result = 0;
  std::string text;  // the last attempt's closing message, its lines joined by blanks
};

// The last `count` devices of `runs` (in the order they started, attempts chained as Compute
// chains them), the latest first.
std::vector<DeviceResult> LastDevices(const std::vector<RecordedRun>& runs, size_t count);

// As a plain table for the terminal.
std::string RenderText(const Report& report);
// As one JSON document (docs/line.md: Reports).
std::string RenderJson(const Report& report);
// As one HTML page with inline CSS and SVG charts: no script, nothing fetched.
std::string RenderHtml(const Report& report);

}  // namespace tarnock::report
