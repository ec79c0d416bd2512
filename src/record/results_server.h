// The record of runs on a PostgreSQL server, its rows sent on from an outbox, the record's
// SQLite file kDefaultRecordFile, in which each waits until the server has it.
#pragma once

#include <memory>
#include <string>

#include "record/heartbeats.h"
#include "record/record_reader.h"
#include "record/results_sqlite.h"
#include "record/run_record.h"

namespace tarnock {

// The store for the server at `uri` (IsServerTarget). nullptr with the reason in `error` when
// the URI cannot be read or the outbox cannot be opened; a server that is away is no error,
// the rows wait for it.
std::unique_ptr<ResultStore> OpenServerStore(const std::string& uri, std::string& error);

// The server URI `uri` as messages show it (ShownTarget): made anew from the fields libpq reads
// in it, leaving out the password and every other field libpq marks as secret; user, hosts,
// ports and database where a URI has them, the other fields as its query. A URI libpq cannot
// read shows as its scheme and "...".
std::string ShownServerUri(const std::string& uri);

// A station's beats to the server at `uri` (OpenHeartbeats), straight to the server over one
// connection, made again after it broke, with the tables made or brought up as for runs. The
// server's clock stamps the beats, so stations whose clocks differ are judged by one clock.
std::unique_ptr<Heartbeats> OpenServerHeartbeats(const std::string& uri);

// The server's stations' rows as texts: kStationColumns' (times in the file's form), then the
// seconds since the beat by the server's clock. False with the reason in `error` when the
// server cannot be read.
bool ReadServerStations(const std::string& uri, std::vector<RowTexts>& rows, std::string& error);

// The columns a report reads, after `started`, which each store renders in its own way.
inline constexpr const char* kReadColumnsAfterStarted =
    "station, port, usb_serial, file_sha256, signer, result, result_text, duration_s, attempt, "
    "kind";

// The server's rows in `range` as texts, `started` in the file's form, then
// kReadColumnsAfterStarted. False with the reason in `error` when the server cannot be read.
bool ReadServerRows(const std::string& uri, const RecordRange& range, std::vector<RowTexts>& rows,
                    std::string& error);

}  // namespace tarnock
