// --report: the record of runs summed up, on the terminal, as JSON or as an HTML page; --serve:
// the line as it is now, as a page that updates itself.
#pragma once

#include <ostream>

#include "cli/options.h"

namespace tarnock::cli {

// Reads the record that `options` names (--results, else kDefaultRecordFile) within --since
// and --until, and writes the report to `out`: a table, or with --json one JSON document; with
// --html also the page to that file. Returns 0, kNotRecorded when the record cannot be read,
// or kUsageError when the page cannot be written (the reason on `err`).
int Report(const Options& options, std::ostream& out, std::ostream& err);

// Serves the live page of the record that `options` names (--results, else
// kDefaultRecordFile) on --serve's address until Ctrl-C, saying where on `out`. Returns
// kInterrupted after Ctrl-C, or kUsageError when it cannot listen (the reason on `err`).
int Serve(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace tarnock::cli
