// The record of runs on a real PostgreSQL server, started by the test: rows arrive as the
// outbox holds them, wait there while the server is away, and arrive once each, also when
// they are sent again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "record/heartbeats.h"
#include "record/record_columns.h"
#include "record/run_record.h"
#include "support/flash_file.h"
#include "support/pg_server.h"
#include "support/record_rows.h"
#include "support/sqlite_query.h"

namespace tarnock::cli {
namespace {

using tarnock::test::PgServer;
using tarnock::test::RecordRow;

// Every column as the outbox and the server show it, the server's times in the outbox's form.
constexpr const char* kOutboxColumns =
    "SELECT row_id, started, ended, station, port, by_id, usb_serial, project, file_sha256, "
    "signer, enable_mode, loader, product, variant, software, result, result_text, detail, "
    "duration_s FROM runs ORDER BY id";
constexpr const char* kServerColumns =
    "SELECT row_id, to_char(started AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
    "to_char(ended AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), station, port, "
    "by_id, usb_serial, project, file_sha256, signer, enable_mode, loader, product, variant, "
    "software, result, result_text, detail, duration_s FROM runs ORDER BY id";
constexpr int kNoticeWaitMs = 15000;
// The server's tables as tarnock-cli made them at version 1, before flash files were signed,
// with a row of theirs and a station's user who may only insert.
constexpr const char* kServerVersionOne = R"(
CREATE TABLE runs (
  id          bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  row_id      text NOT NULL UNIQUE,
  started     timestamptz NOT NULL,
  ended       timestamptz NOT NULL,
  station     text NOT NULL,
  port        text NOT NULL,
  by_id       text,
  usb_serial  text,
  project     text,
  file_sha256 text,
  enable_mode text,
  loader      text,
  product     text,
  variant     text,
  software    text,
  result      integer NOT NULL,
  result_text text NOT NULL,
  detail      text,
  duration_s  double precision NOT NULL
);
CREATE INDEX runs_started ON runs (started);
CREATE TABLE tarnock_schema (version integer NOT NULL);
INSERT INTO tarnock_schema (version) VALUES (1);
INSERT INTO runs (row_id, started, ended, station, port, usb_serial, project, enable_mode,
  loader, product, variant, software, result, result_text, duration_s)
  VALUES ('0c1b5e2f8a9d4e3b7f6a5c4d3e2f1a0b', '2024-01-02T03:04:05.678Z',
  '2024-01-02T03:04:17.000Z', 'bench-1', 'ttyUSB0', 'A50285BI', 'Demo Meter 1.1', '05', '03',
  '1234', '01', '01', 0, 'Flash was successful', 11.322);
CREATE ROLE station LOGIN PASSWORD 'line4';
GRANT INSERT, SELECT (row_id) ON runs TO station;
GRANT SELECT ON tarnock_schema TO station;
)";

class ServerRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_POSTGRESQL();
    server_ = std::make_unique<PgServer>();
  }
  // A session of the store, its notices collected.
  std::unique_ptr<ResultStore> Open(const std::string& uri = "") {
    std::string error;
    auto store = OpenResultStore(uri.empty() ? server_->Uri() : uri, error);
    EXPECT_TRUE(store) << error;
    if (store) {
      store->Notify([this](const std::string& line) {
        const std::lock_guard lock(mutex_);
        said_.push_back(line);
      });
    }
    return store;
  }
  // Waits until a notice holds `text`; the notice, or "" when none came.
  std::string AwaitNotice(const std::string& text) {
    for (int waited = 0; waited < kNoticeWaitMs; waited += 20) {
      {
        const std::lock_guard lock(mutex_);
        for (const std::string& line : said_) {
          if (line.find(text) != std::string::npos) return line;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }
  void Add(ResultStore& store, const RunRecord& row) {
    std::string error;
    EXPECT_TRUE(store.Add(row, error)) << error;
  }
  std::filesystem::path Outbox() const { return cwd_.path() / kDefaultRecordFile; }
  std::string Shown() const { return ShownTarget(server_->Uri()); }
  std::string AllSent() const { return "Every run is on the record server " + Shown() + "."; }
  // How many rows the server has, and how many different row ids among them.
  std::vector<std::string> ServerCounts() const {
    return server_->Query("SELECT count(*), count(DISTINCT row_id) FROM runs").at(0);
  }

  test::TempCwd cwd_;
  std::unique_ptr<PgServer> server_;
  std::mutex mutex_;
  std::vector<std::string> said_;
};

TEST_F(ServerRecordTest, RowsArriveWithEveryColumn) {
  auto store = Open();
  ASSERT_TRUE(store);
  Add(*store, tarnock::test::FullRecordRow("ttyUSB0"));
  RunRecord refused = RecordRow("ttyUSB1", 206);  // what it did not learn is NULL there too
  refused.station = "Prüfplatz 3";
  Add(*store, refused);
  EXPECT_EQ(store->Finish(), AllSent());

  const auto local = test::Query(Outbox(), kOutboxColumns);
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(server_->Query(kServerColumns), local);
  EXPECT_EQ(local[1][1], "2024-05-06T07:08:09.123Z");
  EXPECT_EQ(local[1][5], "NULL");
  EXPECT_EQ(local[0][9], "37E6620F18C2E81F");
  EXPECT_EQ(local[1][9], "NULL");
  EXPECT_EQ(local[1][3], "Prüfplatz 3");
  for (const auto& row : local) {
    EXPECT_EQ(row[0].find_first_not_of("0123456789abcdef"), std::string::npos) << row[0];
    EXPECT_EQ(row[0].size(), 32u);
  }
  EXPECT_EQ(test::Query(Outbox(), "SELECT count(*) FROM runs WHERE sent IS NULL")[0][0], "0");
  EXPECT_EQ(server_->Query("SELECT version FROM tarnock_schema"),
            (std::vector<std::vector<std::string>>{{"5"}}));
}

// The server goes away and comes back, within a session and between sessions: every run
// succeeds at once, its row waits, and each arrives once.
TEST_F(ServerRecordTest, RowsWaitWhileTheServerIsAwayAndArriveOnce) {
  server_->Stop();
  auto store = Open();
  ASSERT_TRUE(store);
  const auto start = std::chrono::steady_clock::now();
  Add(*store, RecordRow("ttyUSB0", 0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
      << "a run never waits for the server";
  const std::string away = "The record server " + Shown() + " could not be reached: ";
  const std::string first = AwaitNotice("; 1 run wait in tarnock-results.sqlite.");
  EXPECT_EQ(first.rfind(away, 0), 0u) << first;
  Add(*store, RecordRow("ttyUSB1", 0));
  EXPECT_EQ(AwaitNotice("; 2 runs wait in tarnock-results.sqlite.").rfind(away, 0), 0u);
  server_->Start();
  Add(*store, RecordRow("ttyUSB2", 0));
  EXPECT_NE(
      AwaitNotice("The record server " + Shown() + " answers again; every waiting run is sent."),
      "");
  EXPECT_EQ(store->Finish(), AllSent());
  EXPECT_EQ(ServerCounts(), (std::vector<std::string>{"3", "3"}));

  // Away at the end of a session: the row stays in the outbox for the next one.
  server_->Stop();
  store = Open();
  Add(*store, RecordRow("ttyUSB3", 0));
  EXPECT_EQ(store->Finish(), "1 run not sent to the record server " + Shown() +
                                 " wait in tarnock-results.sqlite; they go when tarnock-cli "
                                 "next records to it from this folder.");
  server_->Start();
  store = Open();
  EXPECT_EQ(store->Finish(), AllSent());
  EXPECT_EQ(ServerCounts(), (std::vector<std::string>{"4", "4"}));
  EXPECT_EQ(server_->Query("SELECT row_id FROM runs ORDER BY row_id"),
            test::Query(Outbox(), "SELECT row_id FROM runs ORDER BY row_id"));
  const std::lock_guard lock(mutex_);
  for (const std::string& line : said_) {
    EXPECT_EQ(line.find(PgServer::kPassword), std::string::npos) << line;
  }
}

// Whether a device passed at this station is the outbox's answer, which holds the station's own
// rows, also while the server is away.
TEST_F(ServerRecordTest, TheOutboxTellsWhetherASerialPassedHere) {
  server_->Stop();
  auto store = Open();
  ASSERT_TRUE(store);
  RunRecord row = RecordRow("ttyUSB0", 0);
  row.usbSerial = "A50285BI";
  Add(*store, row);
  EXPECT_TRUE(store->HasPassed("A50285BI", "bench-3"));
  EXPECT_FALSE(store->HasPassed("A50285BJ", "bench-3"));
}

// A crash after the server's commit and before the outbox's mark: the rows go again, and the
// server keeps each once.
TEST_F(ServerRecordTest, RowsSentAgainAreNotDoubled) {
  auto store = Open();
  ASSERT_TRUE(store);
  for (const char* port : {"ttyUSB0", "ttyUSB1", "ttyUSB2"}) Add(*store, RecordRow(port, 0));
  EXPECT_EQ(store->Finish(), AllSent());
  store.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Outbox().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE runs SET sent = NULL", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  store = Open();
  EXPECT_EQ(store->Finish(), AllSent());
  EXPECT_EQ(ServerCounts(), (std::vector<std::string>{"3", "3"}));
  EXPECT_EQ(test::Query(Outbox(), "SELECT count(*) FROM runs WHERE sent IS NULL")[0][0], "0");
}

// Stations whose user may insert rows and see their ids, no more, once the tables are made (the
// ids for ON CONFLICT); a server whose
// tables are of a later version takes none, and the rows wait.
TEST_F(ServerRecordTest, StationUsersNeedNoRightToCreate) {
  auto store = Open();
  ASSERT_TRUE(store);
  Add(*store, RecordRow("ttyUSB0", 0));
  EXPECT_EQ(store->Finish(), AllSent());
  server_->Query(
      "CREATE ROLE station LOGIN PASSWORD 'line4';"
      "GRANT INSERT, SELECT (row_id) ON runs TO station;"
      "GRANT SELECT ON tarnock_schema TO station");
  const std::string uri = server_->Uri("station", "line4");
  store = Open(uri);
  Add(*store, RecordRow("ttyUSB1", 0));
  EXPECT_EQ(store->Finish(), "Every run is on the record server " + ShownTarget(uri) + ".")
      << testing::PrintToString(said_);

  server_->Query("UPDATE tarnock_schema SET version = 6");
  store = Open();
  Add(*store, RecordRow("ttyUSB2", 0));
  EXPECT_NE(AwaitNotice("The record server " + Shown() +
                        " did not take the runs: its tables have version 6, made by a "
                        "later tarnock-cli (this one writes version 5); 1 run wait in "
                        "tarnock-results.sqlite."),
            "");
  EXPECT_EQ(store->Finish().rfind("1 run not sent", 0), 0u);
  EXPECT_EQ(ServerCounts(), (std::vector<std::string>{"2", "2"}));
}

// Tables an earlier tarnock-cli made: a station's user who may only insert cannot bring them
// up, so its rows wait and the notice says why; the tables' owner brings them up in place, their
// rows kept, and then every row goes, the station's too.
TEST_F(ServerRecordTest, EarlierTablesAreBroughtUpInPlaceByTheirOwner) {
  server_->Query(kServerVersionOne);
  const auto before = server_->Query("SELECT * FROM runs");
  const std::string station = server_->Uri("station", "line4");
  auto store = Open(station);
  ASSERT_TRUE(store);
  Add(*store, tarnock::test::FullRecordRow("ttyUSB0"));
  EXPECT_NE(AwaitNotice("The record server " + ShownTarget(station) +
                        " did not take the runs: its tables have version 1 and this user could "
                        "not bring them up to version 5 (must be owner of table runs); 1 run "
                        "wait in tarnock-results.sqlite."),
            "")
      << testing::PrintToString(said_);
  EXPECT_EQ(store->Finish().rfind("1 run not sent", 0), 0u);
  EXPECT_EQ(server_->Query("SELECT version FROM tarnock_schema"),
            (std::vector<std::vector<std::string>>{{"1"}}));

  store = Open();
  EXPECT_EQ(store->Finish(), AllSent());
  EXPECT_EQ(server_->Query("SELECT version FROM tarnock_schema"),
            (std::vector<std::vector<std::string>>{{"5"}}));
  const auto after = server_->Query("SELECT * FROM runs ORDER BY id");
  ASSERT_EQ(after.size(), 2u);
  std::vector<std::string> kept = before.at(0);
  kept.push_back("NULL");  // no signer
  kept.push_back("1");     // a run, its device's first attempt
  kept.push_back("run");
  kept.push_back("NULL");  // a file of the station's own, no release
  EXPECT_EQ(after[0], kept);
  EXPECT_EQ(server_->Query(kServerColumns).at(1), test::Query(Outbox(), kOutboxColumns).at(0));

  store = Open(station);
  Add(*store, RecordRow("ttyUSB1", 0));
  EXPECT_EQ(store->Finish(), "Every run is on the record server " + ShownTarget(station) + ".");
  EXPECT_EQ(ServerCounts(), (std::vector<std::string>{"3", "3"}));
}

// The server's table, made new and brought up from version 1 by its owner, has the record's
// columns, in the order the versions added them, each of its type, NOT NULL where it came with
// the table, and the unique ones unique.
TEST_F(ServerRecordTest, TablesFollowTheRecordColumns) {
  // What the catalogue says of a type: a row number is the table's identity column and primary
  // key, a time a timestamptz.
  constexpr const char* kTypes[] = {"bigint", "text", "timestamp with time zone", "integer",
                                    "double precision"};
  std::vector<std::vector<std::string>> columns, unique;
  for (const RecordColumn& column : test::InTableOrder(&RecordColumn::serverVersion)) {
    const bool rowNumber = column.type == ColumnType::kRowNumber;
    const bool notNull = rowNumber || test::DeclaredNotNull(column, &RecordColumn::serverVersion);
    columns.push_back({column.name, kTypes[static_cast<size_t>(column.type)],
                       notNull ? "NO" : "YES", rowNumber ? "YES" : "NO"});
    if (column.unique) unique.push_back({column.name});
  }
  for (const char* earlier : {"", kServerVersionOne}) {
    SCOPED_TRACE(*earlier ? "from version 1" : "new");
    server_->Query(
        std::string("DROP TABLE IF EXISTS runs, tarnock_schema, releases, tarnock_stations;") +
        earlier);
    auto store = Open();
    ASSERT_TRUE(store);
    Add(*store, RecordRow("ttyUSB0", 0));
    EXPECT_EQ(store->Finish(), AllSent());
    EXPECT_EQ(server_->Query("SELECT column_name, data_type, is_nullable, is_identity "
                             "FROM information_schema.columns WHERE table_name = 'runs' "
                             "ORDER BY ordinal_position"),
              columns);
    EXPECT_EQ(server_->Query("SELECT a.attname FROM pg_index i JOIN pg_attribute a "
                             "ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                             "WHERE i.indrelid = 'runs'::regclass AND i.indisunique "
                             "AND NOT i.indisprimary ORDER BY 1"),
              unique);
  }
}

// A station's beats on the server are stamped by the server's clock, its start moved to that
// clock (as long before the server's now as before the station's), and read back with their age
// by it; a stop sets `stopped`.
TEST_F(ServerRecordTest, StationsBeatByTheServersClock) {
  using namespace std::chrono;
  const auto beats = OpenHeartbeats(server_->Uri());
  StationBeat beat;
  beat.station = "bench-3";
  beat.ports = "devsim-*";
  beat.started = RecordTime(floor<milliseconds>(system_clock::now()) - seconds(60));
  beat.fileSha256 = std::string(64, 'a');
  beat.project = "Meter 2";
  beat.releaseId = 7;
  beat.line = "line4";
  beat.inFlight = 1;
  beat.passed = 3;
  beat.failed = 1;
  std::string error;
  ASSERT_TRUE(beats->Beat(beat, error)) << error;
  EXPECT_EQ(server_->Query("SELECT now() - beat < interval '2 s', "
                           "abs(extract(epoch FROM beat - started) - 60) < 2, stopped IS NULL "
                           "FROM tarnock_stations"),
            (std::vector<std::vector<std::string>>{{"t", "t", "t"}}));
  std::vector<StationBeat> stations;
  ASSERT_TRUE(ReadStations(server_->Uri(), stations, error)) << error;
  ASSERT_EQ(stations.size(), 1u);
  const StationBeat first = stations[0];
  EXPECT_EQ((std::vector<std::string>{first.station, first.ports, first.fileSha256, first.project,
                                      first.line, first.stopped}),
            (std::vector<std::string>{"bench-3", "devsim-*", std::string(64, 'a'), "Meter 2",
                                      "line4", ""}));
  EXPECT_EQ((std::vector<int64_t>{first.releaseId, first.inFlight, first.passed, first.failed,
                                  first.alreadyFlashed}),
            (std::vector<int64_t>{7, 1, 3, 1, 0}));
  EXPECT_EQ(first.beat.size(), 24u) << first.beat;
  EXPECT_GE(first.ageS, 0);
  EXPECT_LT(first.ageS, 2);
  EXPECT_EQ(StateOf(first), StationState::kWorking);

  beat.inFlight = 0;
  beat.passed = 4;
  ASSERT_TRUE(beats->Stop(beat, error)) << error;
  ASSERT_TRUE(ReadStations(server_->Uri(), stations, error)) << error;
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_EQ(stations[0].started, first.started) << "one start, whatever the beats";
  EXPECT_EQ(stations[0].stopped, stations[0].beat);
  EXPECT_GE(stations[0].beat, first.beat);
  EXPECT_EQ(stations[0].passed, 4);
  EXPECT_EQ(StateOf(stations[0]), StationState::kStopped);
}

// Tables of version 4, before stations beat, are brought up in place by their owner at a
// station's first beat: their runs kept, the stations' table made from its columns.
TEST_F(ServerRecordTest, ABeatBringsTablesOfVersionFourUp) {
  auto store = Open();
  ASSERT_TRUE(store);
  Add(*store, tarnock::test::FullRecordRow("ttyUSB0"));
  EXPECT_EQ(store->Finish(), AllSent());
  // Version 4's tables were these without the stations' table.
  server_->Query("DROP TABLE tarnock_stations; UPDATE tarnock_schema SET version = 4");
  const auto runs = server_->Query("SELECT * FROM runs ORDER BY id");
  std::vector<StationBeat> stations;
  std::string error;
  EXPECT_FALSE(ReadStations(server_->Uri(), stations, error));
  EXPECT_EQ(error,
            "its tables have version 4; tarnock-cli brings them up to 5 when it next sends runs "
            "to them");

  StationBeat beat;
  beat.station = "bench-3";
  beat.started = UtcNow();
  ASSERT_TRUE(OpenHeartbeats(server_->Uri())->Beat(beat, error)) << error;
  EXPECT_EQ(server_->Query("SELECT version FROM tarnock_schema"),
            (std::vector<std::vector<std::string>>{{"5"}}));
  EXPECT_EQ(server_->Query("SELECT * FROM runs ORDER BY id"), runs);
  ASSERT_TRUE(ReadStations(server_->Uri(), stations, error)) << error;
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_EQ(stations[0].ports, "");
  EXPECT_EQ(StateOf(stations[0]), StationState::kIdle);
  // What the catalogue says of the columns' types.
  constexpr const char* kTypes[] = {"", "text", "timestamp with time zone", "integer",
                                    "double precision"};
  std::vector<std::vector<std::string>> columns;
  for (const StationColumn& column : kStationColumns) {
    columns.push_back(
        {column.name, kTypes[static_cast<size_t>(column.type)], column.notNull ? "NO" : "YES"});
  }
  EXPECT_EQ(server_->Query("SELECT column_name, data_type, is_nullable FROM "
                           "information_schema.columns WHERE table_name = 'tarnock_stations' "
                           "ORDER BY ordinal_position"),
            columns);
  EXPECT_EQ(server_->Query("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = "
                           "i.indrelid AND a.attnum = ANY (i.indkey) WHERE i.indrelid = "
                           "'tarnock_stations'::regclass AND i.indisprimary ORDER BY a.attnum"),
            (std::vector<std::vector<std::string>>{{"station"}, {"ports"}}));
}

// A station's user beats with the rights to insert and update the stations' rows, no more; a
// beat the server refuses or that finds it away fails with the reason, and the next one that
// reaches it writes again.
TEST_F(ServerRecordTest, StationsBeatWithTheRightsOfTheirRows) {
  StationBeat beat;
  beat.station = "bench-3";
  beat.started = UtcNow();
  std::string error;
  ASSERT_TRUE(OpenHeartbeats(server_->Uri())->Beat(beat, error)) << error;
  server_->Query(
      "CREATE ROLE station LOGIN PASSWORD 'line4';"
      "GRANT INSERT, SELECT (row_id) ON runs TO station;"
      "GRANT SELECT ON tarnock_schema TO station");
  const auto beats = OpenHeartbeats(server_->Uri("station", "line4"));
  beat.station = "bench-4";
  EXPECT_FALSE(beats->Beat(beat, error));
  EXPECT_EQ(error, "permission denied for table tarnock_stations");
  server_->Query("GRANT SELECT, INSERT, UPDATE ON tarnock_stations TO station");
  for (int passed : {1, 2}) {
    beat.passed = passed;
    EXPECT_TRUE(beats->Beat(beat, error)) << error;
  }
  EXPECT_EQ(server_->Query("SELECT station, passed FROM tarnock_stations ORDER BY station"),
            (std::vector<std::vector<std::string>>{{"bench-3", "0"}, {"bench-4", "2"}}));

  server_->Stop();
  beat.passed = 3;
  error.clear();
  EXPECT_FALSE(beats->Beat(beat, error));
  EXPECT_NE(error, "");
  server_->Start();
  beat.passed = 4;
  EXPECT_TRUE(beats->Stop(beat, error)) << error;
  EXPECT_EQ(server_->Query("SELECT passed, stopped IS NOT NULL FROM tarnock_stations WHERE "
                           "station = 'bench-4'"),
            (std::vector<std::vector<std::string>>{{"4", "t"}}));
}

}  // namespace
}  // namespace tarnock::cli
