// The record read back: one SELECT per store, filtered by the time a run started, its rows
// turned into RecordedRun alike for the file and the server.
#include "record/record_reader.h"

#include <cstdlib>

#include "record/results_server.h"
#include "record/results_sqlite.h"
#include "record/run_record.h"

namespace tarnock {
namespace {

std::string TextOf(const std::optional<std::string>& text) { return text.value_or(""); }

// A row of ReadColumns' texts.
RecordedRun FromTexts(const RowTexts& row) {
  RecordedRun run;
  run.started = TextOf(row.at(0));
  run.station = TextOf(row.at(1));
  run.port = TextOf(row.at(2));
  run.usbSerial = TextOf(row.at(3));
  run.fileSha256 = TextOf(row.at(4));
  run.signer = TextOf(row.at(5));
  run.result = std::atoi(TextOf(row.at(6)).c_str());
  run.resultText = TextOf(row.at(7));
  run.durationS = std::strtod(TextOf(row.at(8)).c_str(), nullptr);
  run.attempt = std::atoi(TextOf(row.at(9)).c_str());
  run.kind = TextOf(row.at(10));
  return run;
}

// The file's rows in `range`; an empty bound stays NULL: no bound.
bool ReadFileRuns(const std::string& path, const RecordRange& range, std::vector<RowTexts>& rows,
                  std::string& error) {
  const std::string sql = "SELECT started, " + std::string(kReadColumnsAfterStarted) +
                          " FROM runs WHERE (?1 IS NULL OR started >= ?1) AND "
                          "(?2 IS NULL OR started < ?2) ORDER BY started, id";
  return ReadFileRows(path, sql, {TextOrNone(range.since), TextOrNone(range.until)}, rows, error);
}

}  // namespace

bool ReadRecord(const std::string& target, const RecordRange& range, std::vector<RecordedRun>& runs,
                std::string& error) {
  std::vector<RowTexts> rows;
  const bool read = IsServerTarget(target) ? ReadServerRows(target, range, rows, error)
                                           : ReadFileRuns(target, range, rows, error);
  if (!read) return false;
  runs.clear();
  for (const RowTexts& row : rows) runs.push_back(FromTexts(row));
  return true;
}

}  // namespace tarnock
