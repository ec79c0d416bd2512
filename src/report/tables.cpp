/*
 * Turns a Report into finished text: SummaryLines writes the sentences, and Tables builds the
 * tables with each cell already a string. The tables of tallies share one set of figure columns:
 * TallyTable appends their headers to the key columns, and AddRow appends the matching cells to
 * the key cells. Headers, alignment flags and cells are matched by position alone.
 */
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

// The columns of a tally, after the column that names its row.
const std::vector<std::string> kTallyHeaders = {
    "devices", "first pass", "passed", "failed", "first-pass yield", "final yield", "runs"};

// The cells must stay in the order of kTallyHeaders, one for each header; a column added to one
// has to be added to the other at the same place.
std::vector<std::string> TallyCells(const Tally& tally) {
  return {std::to_string(tally.devices),   std::to_string(tally.firstPass),
          std::to_string(tally.finalPass), std::to_string(tally.FailedDevices()),
          Percent(tally.FirstPassYield()), Percent(tally.FinalYield()),
          std::to_string(tally.Runs())};
}

// A table of tallies: `key` names the rows; the named columns before the figures.
Table TallyTable(const std::string& title, std::vector<std::string> headers) {
  // The key columns are marked as text and the figures as numeric, so both lists keep the same
  // length: the two keys of the flash file table and the seven figures give nine entries each.
  std::vector<bool> numeric(headers.size(), false);
  for (const std::string& header : kTallyHeaders) {
    headers.push_back(header);
    numeric.push_back(true);
  }
  return {title, headers, numeric, {}};
}

// `cells` comes in holding the key cells, as many as the key headers given to TallyTable; nothing
// here checks the count.
void AddRow(Table& table, std::vector<std::string> cells, const Tally& tally) {
  for (std::string& cell : TallyCells(tally)) cells.push_back(std::move(cell));
  table.rows.push_back(std::move(cells));
}

}  // namespace

// The yield is a fraction: 0.75 is shown as 75.0 %. No value is kept apart from a yield of 0,
// which reads 0.0 %.
std::string Percent(std::optional<double> yield) {
  if (!yield) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", *yield * 100);
  return text;
}

std::vector<std::string> SummaryLines(const Report& report) {
  const Tally& total = report.total;
  std::vector<std::string> lines = {
      "Report on " + report.covers + ".",
      "Devices " + std::to_string(total.devices) + ": passed at the first attempt " +
          std::to_string(total.firstPass) + ", passed in the end " +
          std::to_string(total.finalPass) + ", failed in the end " +
          std::to_string(total.FailedDevices()) + "; first-pass yield " +
          Percent(total.FirstPassYield()) + ", final yield " + Percent(total.FinalYield()) + ".",
      "Runs " + std::to_string(report.total.Runs()) + ": passed " +
          std::to_string(report.total.passed) + ", failed " + std::to_string(report.total.failed) +
          ", yield " + Percent(report.total.Yield()) + "; already flashed (not counted) " +
          std::to_string(report.alreadyFlashed) + "."};
  // The test of medianS stands for both figures: p95S is read without one of its own, so the
  // report has to set the two together.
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
  Table periods = TallyTable(report.hourly ? "Per hour (UTC)" : "Per day (UTC)",
                             {report.hourly ? "hour" : "day"});
  for (const PeriodTally& period : report.periods) AddRow(periods, {period.start}, period.tally);
  tables.push_back(std::move(periods));
  // These rows hold no tally, so the headers and flags are written out here; the four cells of
  // each row below must keep this order.
  Table failures{"Failures by result code",
                 {"code", "devices", "retried", "text"},
                 {true, true, true, false},
                 {}};
  for (const FailureTally& failure : report.failures) {
    failures.rows.push_back({std::to_string(failure.code), std::to_string(failure.devices),
                             std::to_string(failure.retried), failure.text});
  }
  tables.push_back(std::move(failures));
  Table stations = TallyTable("Per station", {"station"});
  for (const StationTally& station : report.stations) {
    AddRow(stations, {station.station}, station.tally);
  }
  tables.push_back(std::move(stations));
  Table files = TallyTable("Per flash file", {"SHA-256", "signer"});
  for (const FileTally& file : report.files) {
    // A file without a hash or signer still gets its row, with a text in place of the empty cell.
    AddRow(files,
           {file.sha256.empty() ? "(no file loaded)" : file.sha256,
            file.signer.empty() ? "-" : file.signer},
           file.tally);
  }
  tables.push_back(std::move(files));
  // Comes last, once all rows are in. The order of the remaining tables is kept, and a report with
  // nothing to list gives an empty vector.
  std::erase_if(tables, [](const Table& table) { return table.rows.empty(); });
  return tables;
}

}  // namespace tarnock::report
