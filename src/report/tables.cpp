#include "report/tables.h"

#include <cstdio>

namespace tarnock::report {
namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// "1 run", "2 runs".
std::string Counted(int count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::vector<std::string> TallyCells(const Tally& tally) {
  return {std::to_string(tally.Runs()), std::to_string(tally.passed), std::to_string(tally.failed),
          Percent(tally.Yield())};
}

}  // namespace

std::string Percent(std::optional<double> yield) {
  if (!yield) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", *yield * 100);
  return text;
}

std::vector<std::string> SummaryLines(const Report& report) {
  std::vector<std::string> lines = {
      "Report on " + report.covers + ".",
      "Runs " + std::to_string(report.total.Runs()) + ": passed " +
          std::to_string(report.total.passed) + ", failed " + std::to_string(report.total.failed) +
          ", yield " + Percent(report.total.Yield()) + "; already flashed (not counted) " +
          std::to_string(report.alreadyFlashed) + "."};
  if (report.medianS) {
    lines.push_back("Duration of a run: median " + Seconds(*report.medianS) + ", 95th percentile " +
                    Seconds(*report.p95S) + ".");
  }
  lines.push_back("Retries: " + Counted(report.retryRuns, "run") + " after a first attempt, at " +
                  Counted(report.retriedDevices, "device") + ".");
  return lines;
}

std::vector<Table> Tables(const Report& report) {
  std::vector<Table> tables;
  tables.reserve(4);  // the references to the tables below stay valid as tables are added
  const std::vector<bool> tallyColumns = {false, true, true, true, true};
  Table& periods = tables.emplace_back(
      Table{report.hourly ? "Per hour (UTC)" : "Per day (UTC)",
            {report.hourly ? "hour" : "day", "runs", "passed", "failed", "yield"},
            tallyColumns,
            {}});
  for (const PeriodTally& period : report.periods) {
    periods.rows.push_back({period.start});
    for (std::string& cell : TallyCells(period.tally)) periods.rows.back().push_back(cell);
  }
  Table& failures = tables.emplace_back(
      Table{"Failures by result code", {"code", "failed", "text"}, {true, true, false}, {}});
  for (const FailureTally& failure : report.failures) {
    failures.rows.push_back(
        {std::to_string(failure.code), std::to_string(failure.count), failure.text});
  }
  Table& stations = tables.emplace_back(
      Table{"Per station", {"station", "runs", "passed", "failed", "yield"}, tallyColumns, {}});
  for (const StationTally& station : report.stations) {
    stations.rows.push_back({station.station});
    for (std::string& cell : TallyCells(station.tally)) stations.rows.back().push_back(cell);
  }
  Table& files =
      tables.emplace_back(Table{"Per flash file",
                                {"SHA-256", "signer", "runs", "passed", "failed", "yield"},
                                {false, false, true, true, true, true},
                                {}});
  for (const FileTally& file : report.files) {
    files.rows.push_back({file.sha256.empty() ? "(no file loaded)" : file.sha256,
                          file.signer.empty() ? "-" : file.signer});
    for (std::string& cell : TallyCells(file.tally)) files.rows.back().push_back(cell);
  }
  std::erase_if(tables, [](const Table& table) { return table.rows.empty(); });
  return tables;
}

}  // namespace tarnock::report
