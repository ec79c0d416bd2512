#include <algorithm>
#include <chrono>

#include "record/record_columns.h"
#include "record/server_tables.h"
#include "record/socket_wait.h"

namespace tarnock::server {
namespace {

// How long connecting may take before the server counts as away.
constexpr const char* kConnectTimeoutS = "5";
// Serialises the stations that make or upgrade the tables at the same time.
constexpr const char* kLockTables = "SELECT pg_advisory_xact_lock(7318706359662191476)";
// How the server spells the record's table.
constexpr ColumnDialect kServerDialect = {
    .types = {"bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY", "text", "timestamptz", "integer",
              "double precision"},
    .addColumn = "ALTER TABLE runs ADD COLUMN IF NOT EXISTS ",
    .version = &RecordColumn::serverVersion,
};
// What brings the tables up to `version` beside the columns of `runs`, one statement each, in
// order. A new server goes through every step, so its tables are those of an upgraded one.
constexpr struct {
  int version;
  const char* sql;
} kTableSteps[] = {
    {1, "CREATE INDEX IF NOT EXISTS runs_started ON runs (started)"},
    {1, "CREATE TABLE IF NOT EXISTS tarnock_schema (version integer NOT NULL)"},
    // Every row so far was a run, its device's first attempt.
    {3, "UPDATE runs SET attempt = 1, kind = 'run' WHERE attempt IS NULL"},
    // A line's releases: a flash file and its signature, published once for every station.
    {4,
     "CREATE TABLE IF NOT EXISTS releases ("
     "id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
     "line text NOT NULL, "
     "file_name text NOT NULL, "
     "file bytea NOT NULL, "
     "signature bytea, "
     "sha256 text NOT NULL, "
     "project text, "
     "signer text, "
     "trusted_comment text, "
     "published_by text NOT NULL DEFAULT session_user, "
     "published_from text, "
     "published_at timestamptz NOT NULL DEFAULT now(), "
     "withdrawn_by text, "
     "withdrawn_at timestamptz)"},
    {4, "CREATE INDEX IF NOT EXISTS releases_line ON releases (line, id)"},
};
// The version that brought the stations' table, which StationTableSql makes from its columns.
constexpr int kStationsVersion = 5;
static_assert(std::max({LatestColumnVersion(&RecordColumn::serverVersion),
                        kTableSteps[std::size(kTableSteps) - 1].version, kStationsVersion}) ==
              kSchemaVersion);

// The server's notices ("relation runs already exists, skipping") are no news for the user,
// and libpq would print them amid the faces' output.
void IgnoreNotice(void*, const char*) {}

}  // namespace

std::string FirstLine(const char* message) {
  std::string line(message ? message : "");
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string AsRecordTime(const std::string& column) {
  return "to_char((" + column + ") AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

Connection::Connection(const std::string& uri) {
  // Keywords before dbname are defaults the URI may override; those after it are ours.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                        nullptr};
  const char* values[] = {kConnectTimeoutS, "tarnock-cli", uri.c_str(), "UTF8", nullptr};
  conn_ = PQconnectdbParams(keys, values, /*expand_dbname=*/1);
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
}

Connection::~Connection() { PQfinish(conn_); }

bool Connection::Ok(std::string& error) const {
  if (PQstatus(conn_) == CONNECTION_OK) return true;
  error = FirstLine(PQerrorMessage(conn_));
  return false;
}

bool Connection::Exec(const char* sql, const RowTexts& params, std::string& error,
                      std::vector<RowTexts>* rows) {
  std::vector<const char*> values;
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  PGresult* result = PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
  const ExecStatusType status = PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) {
    const char* reason = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    error = FirstLine(reason ? reason : PQerrorMessage(conn_));
  }
  for (int i = 0; ok && rows && i < PQntuples(result); ++i) {
    RowTexts& row = rows->emplace_back();
    for (int j = 0; j < PQnfields(result); ++j) {
      row.push_back(PQgetisnull(result, i, j)
                        ? std::nullopt
                        : std::optional<std::string>(PQgetvalue(result, i, j)));
    }
  }
  PQclear(result);
  return ok;
}

bool Connection::WaitForNotice(int ms, bool& broken) {
  broken = false;
  const auto take = [this] {
    bool any = false;
    while (PGnotify* notice = PQnotifies(conn_)) {
      PQfreemem(notice);
      any = true;
    }
    return any;
  };
  if (take()) return true;
  const int socket = PQsocket(conn_);
  if (socket < 0) {
    broken = true;
    return false;
  }
  if (!WaitReadable(socket, ms)) return false;
  if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK) {
    broken = true;
    return false;
  }
  return take();
}

bool TablesVersion(Connection& server, int& version, std::string& error) {
  std::vector<RowTexts> missing, versions;
  if (!server.Exec("SELECT to_regclass('tarnock_schema') IS NULL", {}, error, &missing) ||
      (missing.at(0).at(0) == "f" &&
       !server.Exec("SELECT max(version) FROM tarnock_schema", {}, error, &versions))) {
    return false;
  }
  version = versions.empty() || !versions[0][0] ? 0 : std::stoi(*versions[0][0]);
  return true;
}

bool ReadableTables(Connection& server, std::string& error) {
  int version = 0;
  if (!TablesVersion(server, version, error)) return false;
  const std::string ours = std::to_string(kSchemaVersion);
  if (version == 0) {
    error = "it holds no record of runs";
  } else if (version > kSchemaVersion) {
    error = "its tables have version " + std::to_string(version) +
            ", made by a later tarnock-cli (this one reads version " + ours + ")";
  } else if (version < kSchemaVersion) {
    error = "its tables have version " + std::to_string(version) +
            "; tarnock-cli brings them up to " + ours + " when it next sends runs to them";
  }
  return version == kSchemaVersion;
}

bool MakeTables(Connection& server, std::string& error) {
  if (!server.Exec("BEGIN", {}, error) || !server.Exec(kLockTables, {}, error)) return false;
  // Asked first: a user who may only insert may not run CREATE, even of a table that exists.
  // No tables, or a version table without its row: every step, each of which keeps what is
  // there already.
  int version = 0;
  if (!TablesVersion(server, version, error)) return false;
  const std::string ours = std::to_string(kSchemaVersion);
  if (version > kSchemaVersion) {
    error = "its tables have version " + std::to_string(version) +
            ", made by a later tarnock-cli (this one writes version " + ours + ")";
    return false;
  }
  // Tables of this version ask of a station's user no right beyond inserting rows.
  if (version == kSchemaVersion) return server.Exec("COMMIT", {}, error);
  for (int step = version + 1; step <= kSchemaVersion; ++step) {
    std::vector<std::string> statements = ColumnStatements(kServerDialect, step);
    for (const auto& own : kTableSteps) {
      if (own.version == step) statements.push_back(own.sql);
    }
    if (step == kStationsVersion) {
      statements.push_back(StationTableSql(kServerDialect, "tarnock_stations"));
    }
    for (const std::string& sql : statements) {
      if (server.Exec(sql.c_str(), {}, error)) continue;
      // Only the tables' owner may alter them: a station's user who may only insert leaves
      // its rows waiting until the owner has brought them up.
      if (version > 0) {
        error = "its tables have version " + std::to_string(version) +
                " and this user could not bring them up to version " + ours + " (" + error + ")";
      }
      return false;
    }
  }
  const char* mark = version == 0 ? "INSERT INTO tarnock_schema (version) VALUES ($1)"
                                  : "UPDATE tarnock_schema SET version = $1";
  return server.Exec(mark, {ours}, error) && server.Exec("COMMIT", {}, error);
}

}  // namespace tarnock::server
