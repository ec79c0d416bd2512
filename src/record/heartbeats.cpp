// The stations' beats: the file's writer and reader here, the server's beside the other server
// files (heartbeats_pg.cpp), both stores' tables made from kStationColumns.
#include "record/heartbeats.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "record/record_columns.h"
#include "record/results_server.h"
#include "record/results_sqlite.h"
#include "record/run_record.h"

namespace tarnock {
namespace {

// A station's row as ReadServerStations and the file's SELECT give it: kStationColumns' texts,
// then the seconds since its beat.
StationBeat FromTexts(const RowTexts& row) {
  // A column's position in kStationColumns is its position in the row, and a null reads as "".
  // Names must be in that table: one that is not would yield the age, which follows the columns.
  const auto text = [&row](std::string_view name) {
    const auto column = std::find_if(std::begin(kStationColumns), std::end(kStationColumns),
                                     [name](const StationColumn& c) { return c.name == name; });
    return row.at(static_cast<size_t>(column - std::begin(kStationColumns))).value_or("");
  };
  // Empty text gives 0, so a null count reads as none.
  const auto number = [&text](std::string_view name) { return std::atoi(text(name).c_str()); };
  StationBeat beat;
  beat.station = text("station");
  beat.ports = text("ports");
  beat.started = text("started");
  beat.beat = text("beat");
  beat.stopped = text("stopped");
  beat.fileSha256 = text("file_sha256");
  beat.project = text("project");
  beat.releaseId = std::atoll(text("release_id").c_str());
  beat.line = text("line");
  beat.inFlight = number("in_flight");
  beat.passed = number("passed");
  beat.failed = number("failed");
  beat.alreadyFlashed = number("already_flashed");
  // The age sits one past the named columns, so a query must select it last. A null age becomes 0,
  // which StateOf takes as fresh.
  beat.ageS = std::strtod(row.at(std::size(kStationColumns)).value_or("0").c_str(), nullptr);
  return beat;
}

class FileHeartbeats final : public Heartbeats {
 public:
  explicit FileHeartbeats(std::string path) : path_(std::move(path)) {}

 protected:
  bool Write(const StationBeat& beat, bool stopping, std::string& error) override {
    // The file is opened at the first beat and kept open. When opening fails, file_ stays null and
    // the next beat tries again.
    if (!file_ && !(file_ = SqliteRecord::Open(path_, error))) return false;
    StationBeat row = beat;
    row.beat = UtcNow();
    // The final beat carries the same time in both fields; an ordinary beat clears `stopped`, so a
    // station that starts again no longer counts as stopped.
    row.stopped = stopping ? row.beat : "";
    return file_->PutStation(row, error);
  }

 private:
  const std::string path_;
  std::unique_ptr<SqliteRecord> file_;
};

// The file's rows, the age by this machine's clock.
bool ReadFileStations(const std::string& path, std::vector<RowTexts>& rows, std::string& error) {
  std::string sql = "SELECT ";
  for (const StationColumn& column : kStationColumns) sql += std::string(column.name) + ", ";
  // julianday counts days in UTC, so the difference times 86400 is in seconds: half a day gives
  // 43200.
  sql += "(julianday('now') - julianday(beat)) * 86400 FROM stations ORDER BY station, ports";
  return ReadFileRows(path, sql, {}, rows, error);
}

}  // namespace

// The order decides: a station that stopped long ago is stopped, not quiet, and work in flight
// counts only while the beat is recent.
StationState StateOf(const StationBeat& beat) {
  if (!beat.stopped.empty()) return StationState::kStopped;
  if (beat.ageS > kQuietAfterS) return StationState::kQuiet;
  return beat.inFlight > 0 ? StationState::kWorking : StationState::kIdle;
}

std::unique_ptr<Heartbeats> OpenHeartbeats(const std::string& target) {
  if (IsServerTarget(target)) return OpenServerHeartbeats(target);
  return std::make_unique<FileHeartbeats>(target);
}

bool ReadStations(const std::string& target, std::vector<StationBeat>& stations,
                  std::string& error) {
  std::vector<RowTexts> rows;
  const bool read = IsServerTarget(target) ? ReadServerStations(target, rows, error)
                                           : ReadFileStations(target, rows, error);
  if (!read) return false;
  // Cleared only after a successful read, so a failure leaves the caller's list as it was.
  stations.clear();
  for (const RowTexts& row : rows) stations.push_back(FromTexts(row));
  return true;
}

}  // namespace tarnock
