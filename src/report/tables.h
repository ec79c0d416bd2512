// The report's tables, made once for the terminal and the HTML page alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/report.h"

namespace tarnock::report {

struct Table {
  std::string title;
  std::vector<std::string> headers;
  std::vector<bool> numeric;  // by column: figures, aligned right
  std::vector<std::vector<std::string>> rows;
};

// The summary lines above the tables: the range, the devices, the runs, durations and retries.
std::vector<std::string> SummaryLines(const Report& report);

// Per period, failures by code, per station, per flash file; a table without rows is left out.
std::vector<Table> Tables(const Report& report);

// A yield as the tables show it: 75.0 %, or - without runs.
std::string Percent(std::optional<double> yield);

}  // namespace tarnock::report
