// A report on the record of runs: yield per day (or hour), failures by result code, runs per
// station and per flash file, run durations and retries, computed from the rows alone so that
// a file and a server give the same report. Its renderings: a table for the terminal, one JSON
// document, one self-contained HTML page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/record_reader.h"

namespace tarnock::report {

// Runs that passed and failed; a row of a device passed over counts in neither.
struct Tally {
  int passed = 0;
  int failed = 0;
  int Runs() const { return passed + failed; }
  // passed / (passed + failed); nullopt without runs.
  std::optional<double> Yield() const;
};

struct PeriodTally {
  std::string start;  // the UTC day (2026-12-17) or hour (2026-12-17 08:00)
  Tally tally;
};

struct FailureTally {
  int code = 0;
  int count = 0;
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
  std::vector<PeriodTally> periods;     // in time order, only those with rows
  std::vector<FailureTally> failures;   // most first, then by code
  std::vector<StationTally> stations;   // by name
  std::vector<FileTally> files;         // by SHA-256, then signer
  std::optional<double> medianS, p95S;  // of the runs' durations; nullopt without runs
  int retryRuns = 0;                    // runs that were a second or later attempt
  int retriedDevices = 0;               // devices those runs were at
};

// The report on `runs`, the rows the record holds in `range`. A period is an hour when the
// range spans at most a day (or, with a bound open, when every run started on one UTC day),
// else a UTC day. The median is the middle duration (the mean of the two middle ones), the
// 95th percentile the smallest duration at least 95 % of the runs do not exceed.
Report Compute(const std::vector<RecordedRun>& runs, const RecordRange& range);

// As a plain table for the terminal.
std::string RenderText(const Report& report);
// As one JSON document (docs/line.md: Reports).
std::string RenderJson(const Report& report);
// As one HTML page with inline CSS and SVG charts: no script, nothing fetched.
std::string RenderHtml(const Report& report);

}  // namespace tarnock::report
