// The record of runs in an SQLite file. Write-ahead logging and a busy timeout let several
// processes add rows to one file at once; every row is its own transaction, synced before Add
// returns, so a crash or a power cut loses no row of a run that had ended.
#include "record/results_sqlite.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "record/results_server.h"

namespace tarnock {
namespace {

// How long a writer waits for another process's transaction before it gives up.
constexpr int kBusyTimeoutMs = 30000;

// How the file spells the record's table. Texts are UTF-8, times UTC in ISO 8601.
constexpr ColumnDialect kFileDialect = {
    .types = {"INTEGER PRIMARY KEY", "TEXT", "TEXT", "INTEGER", "REAL"},
    .addColumn = "ALTER TABLE runs ADD COLUMN ",
    .version = &RecordColumn::fileVersion,
};

// What brings the table from version i to version i + 1 beside its columns, by i.
constexpr const char* kUpgrades[] = {
    "CREATE INDEX IF NOT EXISTS runs_started ON runs (started)",
    // Each row gets its station-made id, and the time a server confirmed it (NULL: not yet).
    R"(
UPDATE runs SET row_id = lower(hex(randomblob(16)));
CREATE UNIQUE INDEX runs_row_id ON runs (row_id);
CREATE INDEX runs_unsent ON runs (id) WHERE sent IS NULL;
)",
    // Only its column, signer: the rows already there have none.
    "",
    // Every row so far was a run, its device's first attempt.
    "UPDATE runs SET attempt = 1, kind = 'run'",
    // Only its column, release_id: the rows already there flashed a file, not a release.
    "",
    // Only the stations' table, which StationTableSql makes from its columns.
    "",
};
// The version that brought the stations' table.
constexpr int kStationsVersion = 6;
static_assert(std::size(kUpgrades) == kRecordSchemaVersion);
static_assert(LatestColumnVersion(&RecordColumn::fileVersion) <= kRecordSchemaVersion);

// A new row; its row_id is 128 bits from SQLite's generator, which the system's entropy seeds.
std::string InsertSql() {
  std::string values;
  for (const RecordColumn& column : kRecordColumns) {
    if (!Carried(column)) continue;
    values += values.empty() ? "" : ", ";
    values += column.source == ColumnSource::kNewRowId ? "lower(hex(randomblob(16)))" : "?";
  }
  return "INSERT INTO runs (" + RecordColumnList() + ") VALUES (" + values + ")";
}

// The current row of `query` as texts, as SQLite renders them.
RowTexts RowOf(sqlite3_stmt* query) {
  RowTexts row;
  for (int i = 0; i < sqlite3_column_count(query); ++i) {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(query, i));
    row.push_back(
        value ? std::optional<std::string>(std::string(value, sqlite3_column_bytes(query, i)))
              : std::nullopt);
  }
  return row;
}

// Binds `text` to `query`'s parameter `parameter`; nullopt stays NULL.
int BindText(sqlite3_stmt* query, int parameter, const std::optional<std::string>& text) {
  return text ? sqlite3_bind_text64(query, parameter, text->data(), text->size(), SQLITE_TRANSIENT,
                                    SQLITE_UTF8)
              : sqlite3_bind_null(query, parameter);
}

// Binds `value` to the insert's parameter `parameter`: NULL is left to the cleared bindings.
int Bind(sqlite3_stmt* insert, int parameter, const RecordValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    return sqlite3_bind_text64(insert, parameter, text->data(), text->size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  }
  if (const auto* number = std::get_if<int>(&value)) {
    return sqlite3_bind_int(insert, parameter, *number);
  }
  if (const auto* number = std::get_if<double>(&value)) {
    return sqlite3_bind_double(insert, parameter, *number);
  }
  return SQLITE_OK;
}

}  // namespace

std::unique_ptr<SqliteRecord> SqliteRecord::Open(const std::string& path, std::string& error) {
  std::unique_ptr<SqliteRecord> store(new SqliteRecord);
  if (sqlite3_open_v2(SystemTextToUtf8(path).c_str(), &store->db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    store->Fail(error);
    return nullptr;
  }
  if (!store->Migrate(error)) return nullptr;
  return store;
}

SqliteRecord::~SqliteRecord() {
  sqlite3_finalize(insert_);
  sqlite3_close(db_);
}

bool SqliteRecord::Migrate(std::string& error) {
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (!UseWal(error) || !Exec("PRAGMA synchronous = FULL; BEGIN IMMEDIATE", error)) {
    return false;
  }
  const int version = UserVersion();
  if (version > kRecordSchemaVersion) {
    Exec("ROLLBACK", error);
    error = "its table has version " + std::to_string(version) +
            ", written by a later tarnock-cli (this one writes version " +
            std::to_string(kRecordSchemaVersion) + ")";
    return false;
  }
  for (int step = version; step < kRecordSchemaVersion; ++step) {
    for (const std::string& sql : ColumnStatements(kFileDialect, step + 1)) {
      if (!Exec(sql, error)) return false;
    }
    if (!Exec(kUpgrades[step], error)) return false;
    if (step + 1 == kStationsVersion && !Exec(StationTableSql(kFileDialect, "stations"), error)) {
      return false;
    }
  }
  if (!Exec("PRAGMA user_version = " + std::to_string(kRecordSchemaVersion) + "; COMMIT", error)) {
    return false;
  }
  return sqlite3_prepare_v2(db_, InsertSql().c_str(), -1, &insert_, nullptr) == SQLITE_OK ||
         Fail(error);
}

bool SqliteRecord::Add(const RunRecord& row, std::string& error) {
  const std::lock_guard lock(mutex_);
  sqlite3_reset(insert_);
  sqlite3_clear_bindings(insert_);
  int parameter = 0;
  for (const RecordColumn& column : kRecordColumns) {
    if (column.source != ColumnSource::kRun) continue;
    // A value SQLite cannot take fails the row, which would otherwise go in with NULL in its
    // place. The reason is taken at once: the next bind clears it.
    if (Bind(insert_, ++parameter, column.value(row)) != SQLITE_OK) {
      error = "column " + std::string(column.name) + ": " + sqlite3_errmsg(db_);
      return false;
    }
  }
  if (sqlite3_step(insert_) != SQLITE_DONE) return Fail(error);
  return true;
}

bool SqliteRecord::HasPassed(const std::string& usbSerial, const std::string& station) {
  const std::lock_guard lock(mutex_);
  sqlite3_stmt* query = nullptr;
  const bool passed =
      sqlite3_prepare_v2(db_,
                         "SELECT 1 FROM runs WHERE usb_serial = ? AND station = ? AND result = 0 "
                         "AND kind = ? LIMIT 1",
                         -1, &query, nullptr) == SQLITE_OK &&
      sqlite3_bind_text64(query, 1, usbSerial.data(), usbSerial.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) == SQLITE_OK &&
      sqlite3_bind_text64(query, 2, station.data(), station.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) == SQLITE_OK &&
      sqlite3_bind_text(query, 3, kRowRun, -1, SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW;
  sqlite3_finalize(query);
  return passed;
}

bool SqliteRecord::Unsent(size_t limit, std::vector<RowTexts>& rows, std::string& error) {
  const std::string sql =
      "SELECT " + RecordColumnList() + " FROM runs WHERE sent IS NULL ORDER BY id LIMIT ?";
  const std::lock_guard lock(mutex_);
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &query, nullptr) != SQLITE_OK) return Fail(error);
  rows.clear();
  int step = sqlite3_bind_int64(query, 1, static_cast<sqlite3_int64>(limit));
  if (step == SQLITE_OK) {
    while ((step = sqlite3_step(query)) == SQLITE_ROW) rows.push_back(RowOf(query));
  }
  // The reason before finalize, which may clear it.
  const bool done = step == SQLITE_DONE || Fail(error);
  sqlite3_finalize(query);
  return done;
}

bool SqliteRecord::MarkSent(const std::string& rowId, std::string& error) {
  const std::lock_guard lock(mutex_);
  sqlite3_stmt* update = nullptr;
  if (sqlite3_prepare_v2(db_, "UPDATE runs SET sent = ? WHERE row_id = ?", -1, &update, nullptr) !=
      SQLITE_OK) {
    return Fail(error);
  }
  const std::string now = UtcNow();
  const bool marked = (sqlite3_bind_text64(update, 1, now.data(), now.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8) == SQLITE_OK &&
                       sqlite3_bind_text64(update, 2, rowId.data(), rowId.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8) == SQLITE_OK &&
                       sqlite3_step(update) == SQLITE_DONE) ||
                      Fail(error);
  sqlite3_finalize(update);
  return marked;
}

int64_t SqliteRecord::CountUnsent() {
  const std::lock_guard lock(mutex_);
  sqlite3_stmt* query = nullptr;
  int64_t count = -1;
  if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM runs WHERE sent IS NULL", -1, &query,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW) {
    count = sqlite3_column_int64(query, 0);
  }
  sqlite3_finalize(query);
  return count;
}

bool SqliteRecord::PutStation(const StationBeat& beat, std::string& error) {
  std::string names, values;
  for (const StationColumn& column : kStationColumns) {
    names += (names.empty() ? "" : ", ") + std::string(column.name);
    values += values.empty() ? "?" : ", ?";
  }
  const std::string sql = "INSERT OR REPLACE INTO stations (" + names + ") VALUES (" + values + ")";
  const std::lock_guard lock(mutex_);
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) return Fail(error);
  int parameter = 0;
  bool bound = true;
  for (const StationColumn& column : kStationColumns) {
    bound = bound && BindText(insert, ++parameter, column.text(beat)) == SQLITE_OK;
  }
  // The reason before finalize, which may clear it.
  const bool put = (bound && sqlite3_step(insert) == SQLITE_DONE) || Fail(error);
  sqlite3_finalize(insert);
  return put;
}

bool SqliteRecord::Fail(std::string& error) {
  error = db_ ? sqlite3_errmsg(db_) : "out of memory";
  return false;
}

bool SqliteRecord::Exec(const std::string& sql, std::string& error) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Fail(error);
}

// A new file is switched to the write-ahead log under an exclusive lock. Writers that open it
// at once each hold a shared lock while they wait for it, so SQLite answers them busy at once
// rather than wait for one another: try again until the busy timeout is over.
bool SqliteRecord::UseWal(std::string& error) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int result = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) return true;
    if (result != SQLITE_BUSY || std::chrono::steady_clock::now() >= end) return Fail(error);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int SqliteRecord::UserVersion() {
  sqlite3_stmt* query = nullptr;
  int version = 0;
  if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &query, nullptr) == SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW) {
    version = sqlite3_column_int(query, 0);
  }
  sqlite3_finalize(query);
  return version;
}

namespace {

// A record file read back, read-only.
class FileReader {
 public:
  ~FileReader() {
    sqlite3_finalize(query_);
    sqlite3_close(db_);
  }

  bool Read(const std::string& path, const std::string& sql, const RowTexts& params,
            std::vector<RowTexts>& rows, std::string& error) {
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
    if (!Prepare(sql, error)) return false;
    for (size_t i = 0; i < params.size(); ++i) {
      if (BindText(query_, static_cast<int>(i + 1), params[i]) != SQLITE_OK) return Fail(error);
    }
    int step;
    while ((step = sqlite3_step(query_)) == SQLITE_ROW) rows.push_back(RowOf(query_));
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
  bool Fail(std::string& error) {
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return false;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
};

}  // namespace

bool ReadFileRows(const std::string& path, const std::string& sql, const RowTexts& params,
                  std::vector<RowTexts>& rows, std::string& error) {
  return FileReader().Read(path, sql, params, rows, error);
}

std::unique_ptr<ResultStore> OpenResultStore(const std::string& target, std::string& error) {
  if (IsServerTarget(target)) return OpenServerStore(target, error);
  return SqliteRecord::Open(target, error);
}

}  // namespace tarnock
