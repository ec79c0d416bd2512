// The stations' beats on the record's server, in its table tarnock_stations: written straight
// (a beat that waited in the outbox would say nothing), stamped by the server's clock, and read
// back with their age by that clock.
#include <memory>

#include "record/heartbeats.h"
#include "record/results_server.h"
#include "record/server_tables.h"

namespace tarnock {
namespace {

using server::Connection;

// The columns as SELECT lists them: the times in the file's form.
std::string SelectedColumns() {
  std::string list;
  for (const StationColumn& column : kStationColumns) {
    list += column.type == ColumnType::kTime ? server::AsRecordTime(column.name) : column.name;
    list += ", ";
  }
  return list;
}

// Inserts a station's row or, for a station and ports it has, replaces every other column.
std::string UpsertSql() {
  std::string names, values, updates;
  int parameter = 0;
  for (const StationColumn& column : kStationColumns) {
    const std::string name = column.name;
    names += (names.empty() ? "" : ", ") + name;
    values += (values.empty() ? "$" : ", $") + std::to_string(++parameter);
    if (name != "station" && name != "ports") {
      updates += (updates.empty() ? "" : ", ") + name + " = EXCLUDED." + name;
    }
  }
  return "INSERT INTO tarnock_stations (" + names + ") VALUES (" + values +
         ") ON CONFLICT (station, ports) DO UPDATE SET " + updates;
}

class ServerHeartbeats final : public Heartbeats {
 public:
  explicit ServerHeartbeats(std::string uri) : uri_(std::move(uri)) {}

 protected:
  bool Write(const StationBeat& beat, bool stopping, std::string& error) override {
    if (!server_) {
      server_ = std::make_unique<Connection>(uri_);
      if (!server_->Ok(error) || !server::MakeTables(*server_, error)) return Drop();
    }
    if (started_.empty()) {
      // The start on the server's clock: as long before the server's now as it was before
      // this machine's.
      std::vector<RowTexts> rows;
      if (!server_->Exec(
              ("SELECT " + server::AsRecordTime("now() - ($1::timestamptz - $2::timestamptz)"))
                  .c_str(),
              {UtcNow(), beat.started}, error, &rows)) {
        return Drop();
      }
      started_ = rows.at(0).at(0).value_or("");
    }
    StationBeat row = beat;
    row.started = started_;
    // PostgreSQL reads the time 'now' as its transaction's start: the server's clock.
    row.beat = "now";
    row.stopped = stopping ? "now" : "";
    RowTexts texts;
    for (const StationColumn& column : kStationColumns) texts.push_back(column.text(row));
    static const std::string kUpsert = UpsertSql();
    return server_->Exec(kUpsert.c_str(), texts, error) || Drop();
  }

 private:
  // A connection that failed is made again at the next beat.
  bool Drop() {
    server_.reset();
    return false;
  }

  const std::string uri_;
  std::unique_ptr<Connection> server_;
  std::string started_;  // the station's start on the server's clock, once the server told it
};

}  // namespace

std::unique_ptr<Heartbeats> OpenServerHeartbeats(const std::string& uri) {
  return std::make_unique<ServerHeartbeats>(uri);
}

bool ReadServerStations(const std::string& uri, std::vector<RowTexts>& rows, std::string& error) {
  Connection server(uri);
  if (!server.Ok(error) || !server::ReadableTables(server, error)) return false;
  // Ordered by bytes, as the file orders texts.
  const std::string select = "SELECT " + SelectedColumns() +
                             "extract(epoch FROM now() - beat) FROM tarnock_stations "
                             "ORDER BY station COLLATE \"C\", ports COLLATE \"C\"";
  return server.Exec(select.c_str(), {}, error, &rows);
}

}  // namespace tarnock
