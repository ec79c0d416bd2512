// The record's columns, one row each, which both stores follow: the SQLite file's table and the
// server's are made and brought up from these rows, a station's insert binds by them, and the
// table of columns in docs/line.md lists them. The same for the stations' table of beats.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "record/heartbeats.h"
#include "record/run_record.h"

namespace tarnock {

// What a column holds; each store spells it in its own words.
enum class ColumnType {
  kRowNumber,  // the store's own row number, in the order the rows reached it: its primary key
  kText,       // UTF-8
  kTime,       // UTC: a text in ISO 8601 with milliseconds in the file, a timestamptz on a server
  kInteger,
  kReal,
};

// Where a new row's value comes from.
enum class ColumnSource {
  kStore,     // the store's own, not carried from the outbox to a server
  kNewRowId,  // made by the station's insert: 128 random bits as 32 hex digits
  kRun,       // the run's, as `value` takes it from the RunRecord
};

// A value as the insert binds it; std::monostate for NULL.
using RecordValue = std::variant<std::monostate, std::string, int, double>;

struct RecordColumn {
  const char* name;
  ColumnType type;
  // NOT NULL, and for `unique` UNIQUE, are declared where the column comes with its table. A
  // column that a later version adds comes plain, as the rows already there have no value yet;
  // that version's own statements fill it and keep it unique with an index.
  bool notNull;
  bool unique;
  int fileVersion;    // the version of the SQLite file's table that added it; 0: not in the file
  int serverVersion;  // the version of the server's tables that added it; 0: not on a server
  ColumnSource source;
  RecordValue (*value)(const RunRecord&);  // for kRun; nullptr otherwise
};

// An empty text, which a run leaves where it did not learn the value, as NULL (unknown).
inline RecordValue TextOrNull(const std::string& text) {
  return text.empty() ? RecordValue{} : RecordValue{text};
}

// `text` as a row's text, NULL (nullopt) where it is empty.
inline std::optional<std::string> TextOrNone(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional(text);
}

// The record's columns in the order of the rows that carry them from the outbox to a server. A
// version's columns are added in this order, so a file, whose first version had no row_id and
// whose third brought signer, keeps them in another order than a server. Each row: name, type,
// NOT NULL, UNIQUE, the file's version, the server's version, source, value.
inline constexpr RecordColumn kRecordColumns[] = {
    {"id", ColumnType::kRowNumber, false, false, 1, 1, ColumnSource::kStore, nullptr},
    // Made at the station, so that a row is the same row wherever it is sent.
    {"row_id", ColumnType::kText, true, true, 2, 1, ColumnSource::kNewRowId, nullptr},
    {"started", ColumnType::kTime, true, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.started); }},
    {"ended", ColumnType::kTime, true, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.ended); }},
    {"station", ColumnType::kText, true, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.station); }},
    {"port", ColumnType::kText, true, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.port); }},
    {"by_id", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.byId); }},
    {"usb_serial", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.usbSerial); }},
    {"project", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.project); }},
    {"file_sha256", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.fileSha256); }},
    {"signer", ColumnType::kText, false, false, 3, 2, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.signer); }},
    {"enable_mode", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) {
       if (!run.enableMode) return RecordValue{};
       char mode[8];
       std::snprintf(mode, sizeof mode, "%02X", unsigned{*run.enableMode});
       return RecordValue{std::string(mode)};
     }},
    {"loader", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.device ? run.device->loader : ""); }},
    {"product", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.device ? run.device->product : ""); }},
    {"variant", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.device ? run.device->variant : ""); }},
    {"software", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.device ? run.device->software : ""); }},
    {"result", ColumnType::kInteger, true, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return RecordValue{run.result}; }},
    // A run always ends with a text; NOT NULL keeps an empty one as it is.
    {"result_text", ColumnType::kText, true, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return RecordValue{run.text}; }},
    {"detail", ColumnType::kText, false, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return TextOrNull(run.detail); }},
    {"duration_s", ColumnType::kReal, true, false, 1, 1, ColumnSource::kRun,
     [](const RunRecord& run) { return RecordValue{run.durationS}; }},
    // Earlier rows have neither: each was a run, its device's first attempt.
    {"attempt", ColumnType::kInteger, true, false, 4, 3, ColumnSource::kRun,
     [](const RunRecord& run) { return RecordValue{run.attempt}; }},
    {"kind", ColumnType::kText, true, false, 4, 3, ColumnSource::kRun,
     [](const RunRecord& run) { return RecordValue{run.kind}; }},
    // The release of the line the run flashed; NULL for a flash file of the station's own.
    {"release_id", ColumnType::kInteger, false, false, 5, 4, ColumnSource::kRun,
     [](const RunRecord& run) {
       return run.releaseId == 0 ? RecordValue{} : RecordValue{static_cast<int>(run.releaseId)};
     }},
    // When a server confirmed the row; NULL until then.
    {"sent", ColumnType::kText, false, false, 2, 0, ColumnSource::kStore, nullptr},
};

// Whether rows carry `column` from the outbox to a server.
constexpr bool Carried(const RecordColumn& column) { return column.source != ColumnSource::kStore; }

// The latest version of a store's table that adds a column; `version` picks the store's.
constexpr int LatestColumnVersion(int RecordColumn::*version) {
  int latest = 0;
  for (const RecordColumn& column : kRecordColumns) latest = std::max(latest, column.*version);
  return latest;
}

// The carried columns as SQL lists them, in kRecordColumns' order: "row_id, started, ...".
std::string RecordColumnList();

// How a store spells the record's table.
struct ColumnDialect {
  std::array<const char*, 5> types;  // by ColumnType
  const char* addColumn;             // the statement that adds a column, up to the column
  int RecordColumn::*version;        // the store's versions of the columns
};

// The statements that bring the columns of `version` to a store spelt as `dialect`: at its
// first version the table, at a later one an ADD COLUMN for each column that version adds.
std::vector<std::string> ColumnStatements(const ColumnDialect& dialect, int version);

// The stations' table's columns (heartbeats.h), one row each, from which the file's table and
// the server's are made, beats written and read back; docs/line.md lists them. Its key is
// (station, ports).
struct StationColumn {
  const char* name;
  ColumnType type;  // never kRowNumber
  bool notNull;
  // The column's value in `beat` as a text; nullopt for NULL.
  std::optional<std::string> (*text)(const StationBeat& beat);
};

inline constexpr StationColumn kStationColumns[] = {
    {"station", ColumnType::kText, true,
     [](const StationBeat& b) { return std::optional(b.station); }},
    // "" for every USB port: part of the key, which takes no NULL.
    {"ports", ColumnType::kText, true, [](const StationBeat& b) { return std::optional(b.ports); }},
    {"started", ColumnType::kTime, true,
     [](const StationBeat& b) { return std::optional(b.started); }},
    {"beat", ColumnType::kTime, true, [](const StationBeat& b) { return std::optional(b.beat); }},
    {"stopped", ColumnType::kTime, false,
     [](const StationBeat& b) { return TextOrNone(b.stopped); }},
    {"file_sha256", ColumnType::kText, false,
     [](const StationBeat& b) { return TextOrNone(b.fileSha256); }},
    {"project", ColumnType::kText, false,
     [](const StationBeat& b) { return TextOrNone(b.project); }},
    {"release_id", ColumnType::kInteger, false,
     [](const StationBeat& b) {
       return b.releaseId == 0 ? std::nullopt : std::optional(std::to_string(b.releaseId));
     }},
    {"line", ColumnType::kText, false, [](const StationBeat& b) { return TextOrNone(b.line); }},
    {"in_flight", ColumnType::kInteger, true,
     [](const StationBeat& b) { return std::optional(std::to_string(b.inFlight)); }},
    {"passed", ColumnType::kInteger, true,
     [](const StationBeat& b) { return std::optional(std::to_string(b.passed)); }},
    {"failed", ColumnType::kInteger, true,
     [](const StationBeat& b) { return std::optional(std::to_string(b.failed)); }},
    {"already_flashed", ColumnType::kInteger, true,
     [](const StationBeat& b) { return std::optional(std::to_string(b.alreadyFlashed)); }},
};

// The statement that makes the stations' table `table` where it is missing, its types spelt as
// `dialect` spells them.
std::string StationTableSql(const ColumnDialect& dialect, const char* table);

}  // namespace tarnock
