// The record read back: one SELECT per store, filtered by the time a run started, its rows
// turned into RecordedRun alike for the file and the server.
#include "record/record_reader.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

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

// The file's rows, read-only: a report never makes or upgrades a file.
class FileReader {
 public:
  ~FileReader() {
    sqlite3_finalize(query_);
    sqlite3_close(db_);
  }

  bool Read(const std::string& path, const RecordRange& range, std::vector<RowTexts>& rows,
            std::string& error) {
    if (!std::filesystem::exists(path)) {
      error = "there is no such file";
      return false;
    }
    if (sqlite3_open_v2(SystemTextToUtf8(path).c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
      return Fail(error);
    }
    if (!Prepare("PRAGMA user_version", error)) return false;
    if (sqlite3_step(query_) != SQLITE_ROW) return Fail(error);  // no SQLite file, say
    const int version = sqlite3_column_int(query_, 0);
    if (version != kRecordSchemaVersion) {
      error = VersionProblem(version);
      return false;
    }
    const std::string sql = "SELECT started, " + std::string(kReadColumnsAfterStarted) +
                            " FROM runs WHERE (?1 IS NULL OR started >= ?1) AND "
                            "(?2 IS NULL OR started < ?2) ORDER BY started, id";
    if (!Prepare(sql, error) || !Bind(1, range.since, error) || !Bind(2, range.until, error)) {
      return false;
    }
    int step;
    while ((step = sqlite3_step(query_)) == SQLITE_ROW) {
      RowTexts& row = rows.emplace_back();
      for (int i = 0; i < sqlite3_column_count(query_); ++i) {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(query_, i));
        row.push_back(
            value ? std::optional<std::string>(std::string(value, sqlite3_column_bytes(query_, i)))
                  : std::nullopt);
      }
    }
    return step == SQLITE_DONE || Fail(error);
  }

 private:
  static std::string VersionProblem(int version) {
    const std::string ours = std::to_string(kRecordSchemaVersion);
    if (version == 0) return "it holds no record of runs";
    if (version > kRecordSchemaVersion) {
      return "its table has version " + std::to_string(version) +
             ", written by a later tarnock-cli (this one reads version " + ours + ")";
    }
    return "its table has version " + std::to_string(version) + "; tarnock-cli brings it up to " +
           ours + " when it next records a run to it";
  }
  bool Prepare(const std::string& sql, std::string& error) {
    sqlite3_finalize(query_);
    query_ = nullptr;
    return sqlite3_prepare_v2(db_, sql.c_str(), -1, &query_, nullptr) == SQLITE_OK || Fail(error);
  }
  // An empty bound stays NULL: no bound.
  bool Bind(int parameter, const std::string& bound, std::string& error) {
    return bound.empty() ||
           sqlite3_bind_text64(query_, parameter, bound.data(), bound.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8) == SQLITE_OK ||
           Fail(error);
  }
  bool Fail(std::string& error) {
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return false;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
};

}  // namespace

bool ReadRecord(const std::string& target, const RecordRange& range, std::vector<RecordedRun>& runs,
                std::string& error) {
  std::vector<RowTexts> rows;
  const bool read = IsServerTarget(target) ? ReadServerRows(target, range, rows, error)
                                           : FileReader().Read(target, range, rows, error);
  if (!read) return false;
  runs.clear();
  for (const RowTexts& row : rows) runs.push_back(FromTexts(row));
  return true;
}

}  // namespace tarnock
