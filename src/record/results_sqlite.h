// The record's SQLite file: the record itself (--results FILE), and the outbox of a record kept
// on a server, in which every row waits, committed, until the server has confirmed it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "record/heartbeats.h"
#include "record/record_columns.h"
#include "record/run_record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnock {

// A row as texts in RecordColumnList's order, row_id first, as SQLite renders them; nullopt for
// NULL.
using RowTexts = std::vector<std::optional<std::string>>;

class SqliteRecord final : public ResultStore {
 public:
  // The file at `path`, made with its table when missing, a table of an earlier version
  // brought up to this version in place. nullptr with the reason in `error` when it cannot be
  // opened or its table is of a later version.
  static std::unique_ptr<SqliteRecord> Open(const std::string& path, std::string& error);
  ~SqliteRecord() override;

  bool Add(const RunRecord& row, std::string& error) override;
  bool HasPassed(const std::string& usbSerial, const std::string& station) override;
  // Up to `limit` rows not yet confirmed by a server, oldest first.
  bool Unsent(size_t limit, std::vector<RowTexts>& rows, std::string& error);
  // Marks the row `rowId` as confirmed by the server, now.
  bool MarkSent(const std::string& rowId, std::string& error);
  // How many rows wait for a server; -1 when the file cannot tell.
  int64_t CountUnsent();
  // Writes `beat`, as it stands, as the whole row of its station and ports in `stations`.
  bool PutStation(const StationBeat& beat, std::string& error);

 private:
  SqliteRecord() = default;
  bool Migrate(std::string& error);
  bool Fail(std::string& error);
  bool Exec(const std::string& sql, std::string& error);
  bool UseWal(std::string& error);
  int UserVersion();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::mutex mutex_;
};

// The rows of `sql` with `params` as its ?1, ?2, ... on the record file at `path`, opened
// read-only: a reader never makes or upgrades a file. False with the reason in `error`: no such
// file, not a record, a table of another version than this one's.
bool ReadFileRows(const std::string& path, const std::string& sql, const RowTexts& params,
                  std::vector<RowTexts>& rows, std::string& error);

}  // namespace tarnock
