// The record's server as the files that reach it share it (through libpq): one
// connection, and the tables, made where they are missing and brought up to this version.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "record/results_sqlite.h"

namespace tarnock::server {

// The version of the server's tables, kept in tarnock_schema; a server of a later version is
// left alone.
inline constexpr int kSchemaVersion = 5;

// The channel on which publishing and withdrawing tell the stations; the payload is the line.
inline constexpr const char* kReleasesChannel = "tarnock_releases";

// The first line of libpq's message, which goes on with hints on lines of their own.
std::string FirstLine(const char* message);

// The SQL that renders the timestamptz `column` (or expression) as the record writes times.
std::string AsRecordTime(const std::string& column);

// One connection to the server.
class Connection {
 public:
  explicit Connection(const std::string& uri);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Ok(std::string& error) const;
  // Runs one statement with `params` as its $1, $2, ...: texts, nullopt for NULL. False with
  // the server's reason in `error` when it fails; `rows` gets its rows, texts alike.
  bool Exec(const char* sql, const RowTexts& params, std::string& error,
            std::vector<RowTexts>* rows = nullptr);
  // Waits up to `ms` for a notification on a channel this connection listens on; true when
  // one (or more) came, all of them taken. False also when the connection broke: `broken`.
  bool WaitForNotice(int ms, bool& broken);

 private:
  PGconn* conn_ = nullptr;
};

// The version of the server's tables; 0 where there are none (or no version row).
bool TablesVersion(Connection& server, int& version, std::string& error);

// Whether a reader, which never makes or brings up tables, can read the server's: true for tables
// of this version; false with the reason for none, earlier or later ones.
bool ReadableTables(Connection& server, std::string& error);

// Makes the tables where they are missing and brings older ones up to this version; refuses
// a server whose tables are of a later version. Tables of this version ask of the user no right
// beyond the statements of its own work.
bool MakeTables(Connection& server, std::string& error);

}  // namespace tarnock::server
