// The record of runs in an SQLite file. Write-ahead logging and a busy timeout let several
// processes add rows to one file at once; every row is its own transaction, synced before Add
// returns, so a crash or a power cut loses no row of a run that had ended.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "cli/run_record.h"

namespace tarnock::cli {
namespace {

// How long a writer waits for another process's transaction before it gives up.
constexpr int kBusyTimeoutMs = 30000;

// The table; README.md describes each column. Texts are UTF-8, times UTC in ISO 8601.
constexpr const char* kCreateTable = R"(
CREATE TABLE IF NOT EXISTS runs (
  id          INTEGER PRIMARY KEY,
  started     TEXT NOT NULL,
  ended       TEXT NOT NULL,
  station     TEXT NOT NULL,
  port        TEXT NOT NULL,
  by_id       TEXT,
  usb_serial  TEXT,
  project     TEXT,
  file_sha256 TEXT,
  enable_mode TEXT,
  loader      TEXT,
  product     TEXT,
  variant     TEXT,
  software    TEXT,
  result      INTEGER NOT NULL,
  result_text TEXT NOT NULL,
  detail      TEXT,
  duration_s  REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS runs_started ON runs (started);
)";

constexpr const char* kInsert =
    "INSERT INTO runs (started, ended, station, port, by_id, usb_serial, project, file_sha256, "
    "enable_mode, loader, product, variant, software, result, result_text, detail, duration_s) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

class SqliteStore final : public ResultStore {
 public:
  ~SqliteStore() override {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  bool Open(const std::string& path, std::string& error) {
    if (sqlite3_open_v2(SystemTextToUtf8(path).c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      return Fail(error);
    }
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
    const std::string create =
        std::string(kCreateTable) + "PRAGMA user_version = " + std::to_string(kRecordSchemaVersion);
    if (!Exec(create + "; COMMIT", error)) return false;
    if (sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr) != SQLITE_OK) return Fail(error);
    return true;
  }

  bool Add(const RunRecord& row, std::string& error) override {
    const std::lock_guard lock(mutex_);
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    int column = 0;
    const auto text = [&](const std::string& value) {
      ++column;
      if (!value.empty()) {
        sqlite3_bind_text(insert_, column, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
      }
    };
    for (const std::string* value : {&row.started, &row.ended, &row.station, &row.port, &row.byId,
                                     &row.usbSerial, &row.project, &row.fileSha256}) {
      text(*value);
    }
    char mode[8] = {};
    if (row.enableMode) std::snprintf(mode, sizeof mode, "%02X", unsigned{*row.enableMode});
    text(mode);
    const DeviceVersions device = row.device.value_or(DeviceVersions{});
    for (const std::string* value :
         {&device.loader, &device.product, &device.variant, &device.software}) {
      text(*value);
    }
    sqlite3_bind_int(insert_, ++column, row.result);
    // A run always ends with a text; NOT NULL keeps an empty one as it is.
    ++column;
    sqlite3_bind_text(insert_, column, row.text.data(), static_cast<int>(row.text.size()),
                      SQLITE_TRANSIENT);
    text(row.detail);
    sqlite3_bind_double(insert_, ++column, row.durationS);
    if (sqlite3_step(insert_) != SQLITE_DONE) return Fail(error);
    return true;
  }

 private:
  bool Fail(std::string& error) {
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return false;
  }
  bool Exec(const std::string& sql, std::string& error) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Fail(error);
  }
  // A new file is switched to the write-ahead log under an exclusive lock. Writers that open it
  // at once each hold a shared lock while they wait for it, so SQLite answers them busy at
  // once rather than wait for one another: try again until the busy timeout is over.
  bool UseWal(std::string& error) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
      const int result = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
      if (result == SQLITE_OK) return true;
      if (result != SQLITE_BUSY || std::chrono::steady_clock::now() >= end) return Fail(error);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int UserVersion() {
    sqlite3_stmt* query = nullptr;
    int version = 0;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &query, nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW) {
      version = sqlite3_column_int(query, 0);
    }
    sqlite3_finalize(query);
    return version;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<ResultStore> OpenResultStore(const std::string& target, std::string& error) {
  auto store = std::make_unique<SqliteStore>();
  if (!store->Open(target, error)) return nullptr;
  return store;
}

}  // namespace tarnock::cli
