// The record of runs in its SQLite file: what a row holds as sqlite3 reads it back, the
// table's version, and writers that share one file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <regex>
#include <thread>

#include "record/record_columns.h"
#include "record/run_record.h"
#include "support/record_rows.h"
#include "support/sqlite_query.h"
#include "support/temp_path.h"

namespace tarnock::cli {
namespace {

using tarnock::test::Query;
using tarnock::test::RecordRow;

// A file of version 1 as tarnock-cli wrote it, before rows were sent anywhere, with two rows.
constexpr const char* kVersionOne = R"(
PRAGMA journal_mode = WAL;
CREATE TABLE runs (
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
CREATE INDEX runs_started ON runs (started);
INSERT INTO runs VALUES (1, '2024-01-02T03:04:05.678Z', '2024-01-02T03:04:17.000Z', 'bench-1',
  'ttyUSB0', NULL, 'A50285BI', 'Demo Meter 1.1', NULL, '05', '03', '1234', '01', '01', 0,
  'Flash was successful', NULL, 11.322);
INSERT INTO runs VALUES (2, '2024-01-02T03:05:05.678Z', '2024-01-02T03:05:06.000Z', 'bench-1',
  'ttyUSB1', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 201,
  'Tarnock (00201): Error while opening file: flash.dat', NULL, 0.322);
PRAGMA user_version = 1;
)";

class RecordTest : public testing::Test {
 protected:
  std::filesystem::path dir_ = test::MakeTempDir("tarnock-record");
  std::filesystem::path file_ = dir_ / "runs.sqlite";
  ~RecordTest() override { std::filesystem::remove_all(dir_); }
  // Makes the file at `path` with the statements of `sql`, as an earlier tarnock-cli left it.
  static void Write(const std::filesystem::path& path, const std::vector<const char*>& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
    for (const char* statements : sql) {
      EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
  }
};

TEST_F(RecordTest, RowsReadBackAsWritten) {
  std::string error;
  auto store = OpenResultStore(file_.string(), error);
  ASSERT_TRUE(store) << error;
  const RunRecord full = tarnock::test::FullRecordRow("ttyUSB0");
  ASSERT_TRUE(store->Add(full, error)) << error;
  // A run that never reached its device: what it did not learn is NULL, not empty.
  ASSERT_TRUE(store->Add(RecordRow("ttyUSB1", 206), error)) << error;

  const auto rows = Query(file_,
                          "SELECT started, ended, station, port, by_id, usb_serial, project, "
                          "file_sha256, signer, enable_mode, loader, product, variant, software, "
                          "result, result_text, detail, duration_s FROM runs ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "2024-05-06T07:08:09.123Z", "2024-05-06T07:08:21.456Z", "bench-3",
                         "ttyUSB0", full.byId, "A50285BI", "Demo Meter 1.2", full.fileSha256,
                         "37E6620F18C2E81F", "05", "03", "1234", "01", "01", "0",
                         "Flash was successful", "line one\nline two", "12.333"}));
  EXPECT_EQ(
      rows[1],
      (std::vector<std::string>{
          "2024-05-06T07:08:09.123Z", "2024-05-06T07:08:21.456Z", "bench-3", "ttyUSB1", "NULL",
          "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "206",
          "Tarnock (00206): This flashfile does not\nsupport your device.", "NULL", "12.333"}));
  EXPECT_EQ(Query(file_, "PRAGMA user_version")[0][0], std::to_string(kRecordSchemaVersion));
  EXPECT_EQ(Query(file_, "PRAGMA journal_mode")[0][0], "wal");

  // Opened again, the file keeps its rows and takes more.
  store.reset();
  store = OpenResultStore(file_.string(), error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Add(RecordRow("ttyUSB2", 0), error)) << error;
  EXPECT_EQ(Query(file_, "SELECT count(*) FROM runs")[0][0], "3");
}

TEST_F(RecordTest, RefusesWhatItCannotWriteTo) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "later.sqlite").string().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const struct {
    std::filesystem::path path;
    std::string why;
  } cases[] = {
      {dir_ / "later.sqlite",
       "its table has version 99, written by a later tarnock-cli (this one writes version 6)"},
      {dir_ / "no-folder" / "runs.sqlite", "unable to open database file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(OpenResultStore(c.path.string(), error));
    EXPECT_EQ(error, c.why);
  }
}

// A value SQLite cannot take fails its row with the column and the reason, where it would have
// gone in as NULL: here a detail that SQLite cannot copy under a heap limit that leaves room for
// everything else.
TEST_F(RecordTest, AValueSqliteCannotTakeFailsItsRow) {
  std::string error;
  auto store = OpenResultStore(file_.string(), error);
  ASSERT_TRUE(store) << error;
  RunRecord row = tarnock::test::FullRecordRow("ttyUSB0");
  row.detail.assign(64 << 20, 'x');
  const sqlite3_int64 softLimit = sqlite3_soft_heap_limit64(-1);
  sqlite3_hard_heap_limit64(sqlite3_memory_used() + (8 << 20));
  const bool added = store->Add(row, error);
  sqlite3_hard_heap_limit64(0);
  sqlite3_soft_heap_limit64(softLimit);
  EXPECT_FALSE(added);
  EXPECT_EQ(error, "column detail: out of memory");
  EXPECT_EQ(Query(file_, "SELECT count(*) FROM runs")[0][0], "0");

  row.detail = "line one";
  ASSERT_TRUE(store->Add(row, error)) << error;
  EXPECT_EQ(Query(file_, "SELECT detail FROM runs")[0][0], "line one");
}

// Files of earlier versions as tarnock-cli wrote them: version 1, before rows were sent
// anywhere, and version 2, before flash files were signed. Their rows stay as they are; a
// version-1 row gets an id of its own and counts as not sent, a version-2 row keeps its id and
// its sent time, and neither has a signer; each was a run, its device's first attempt.
TEST_F(RecordTest, EarlierFilesAreBroughtUpInPlace) {
  // Those rows as version 2 keeps them, the first one sent to a server.
  constexpr const char* kVersionTwo = R"(
ALTER TABLE runs ADD COLUMN row_id TEXT;
ALTER TABLE runs ADD COLUMN sent TEXT;
UPDATE runs SET row_id = '0c1b5e2f8a9d4e3b7f6a5c4d3e2f1a0b' WHERE id = 1;
UPDATE runs SET row_id = 'f0e1d2c3b4a5968778695a4b3c2d1e0f' WHERE id = 2;
UPDATE runs SET sent = '2024-01-02T03:04:18.250Z' WHERE id = 1;
CREATE UNIQUE INDEX runs_row_id ON runs (row_id);
CREATE INDEX runs_unsent ON runs (id) WHERE sent IS NULL;
PRAGMA user_version = 2;
)";
  const struct {
    std::string name;
    std::vector<const char*> sql;
    std::vector<std::string> rowIds;  // empty: made in the upgrade
    std::vector<std::string> sent;
  } cases[] = {
      {"version-1", {kVersionOne}, {}, {"NULL", "NULL"}},
      {"version-2",
       {kVersionOne, kVersionTwo},
       {"0c1b5e2f8a9d4e3b7f6a5c4d3e2f1a0b", "f0e1d2c3b4a5968778695a4b3c2d1e0f"},
       {"2024-01-02T03:04:18.250Z", "NULL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir_ / (c.name + ".sqlite");
    ASSERT_NO_FATAL_FAILURE(Write(file, c.sql));
    const auto before = Query(file, "SELECT * FROM runs ORDER BY id");
    std::string error;
    auto store = OpenResultStore(file.string(), error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(Query(file, "PRAGMA user_version")[0][0], "6");
    const auto after = Query(file, "SELECT * FROM runs ORDER BY id");
    const auto added =
        Query(file, "SELECT row_id, sent, signer, attempt, kind, release_id FROM runs ORDER BY id");
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < after.size(); ++i) {
      const std::vector<std::string> kept(after[i].begin(), after[i].begin() + before[i].size());
      EXPECT_EQ(kept, before[i]);
      const std::string& rowId = added[i][0];
      if (c.rowIds.empty()) {
        EXPECT_EQ(rowId.size(), 32u) << rowId;
        EXPECT_EQ(rowId.find_first_not_of("0123456789abcdef"), std::string::npos) << rowId;
      } else {
        EXPECT_EQ(rowId, c.rowIds[i]);
      }
      EXPECT_EQ(added[i][1], c.sent[i]);
      EXPECT_EQ(added[i][2], "NULL") << "no signer";
      EXPECT_EQ(added[i][3], "1");
      EXPECT_EQ(added[i][4], "run");
      EXPECT_EQ(added[i][5], "NULL") << "no release";
    }
    EXPECT_NE(added[0][0], added[1][0]);
    ASSERT_TRUE(store->Add(tarnock::test::FullRecordRow("ttyUSB2"), error)) << error;
    EXPECT_EQ(Query(file, "SELECT count(DISTINCT row_id) FROM runs")[0][0], "3");
    EXPECT_EQ(Query(file, "SELECT sent, signer FROM runs WHERE id = 3")[0],
              (std::vector<std::string>{"NULL", "37E6620F18C2E81F"}));
  }
}

// A file of version 5, before stations beat: its rows stay as they are, and it gets the
// stations' table.
TEST_F(RecordTest, AFileOfVersionFiveGetsTheStationsTable) {
  std::string error;
  {
    auto store = OpenResultStore(file_.string(), error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Add(tarnock::test::FullRecordRow("ttyUSB0"), error)) << error;
    ASSERT_TRUE(store->Add(RecordRow("ttyUSB1", 206), error)) << error;
  }
  // Version 5's file was this one without the stations' table.
  ASSERT_NO_FATAL_FAILURE(Write(file_, {"DROP TABLE stations; PRAGMA user_version = 5"}));
  const auto before = Query(file_, "SELECT * FROM runs ORDER BY id");
  auto store = OpenResultStore(file_.string(), error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(Query(file_, "PRAGMA user_version")[0][0], "6");
  EXPECT_EQ(Query(file_, "SELECT * FROM runs ORDER BY id"), before);
  EXPECT_EQ(Query(file_, "SELECT count(*) FROM stations")[0][0], "0");
  ASSERT_TRUE(store->Add(RecordRow("ttyUSB2", 0), error)) << error;
  EXPECT_EQ(Query(file_, "SELECT count(*) FROM runs")[0][0], "3");
}

// A device has passed at a station when a row of a run of its USB serial number there ended
// with 0: a failed run, another station's pass or a device passed over does not count. A row of
// an earlier file counts as the run it was.
TEST_F(RecordTest, TellsWhetherASerialPassedAtAStation) {
  ASSERT_NO_FATAL_FAILURE(Write(file_, {kVersionOne}));  // A50285BI passed at bench-1
  std::string error;
  auto store = OpenResultStore(file_.string(), error);
  ASSERT_TRUE(store) << error;
  const auto row = [](const std::string& serial, const std::string& station, int result,
                      const char* kind) {
    RunRecord run = RecordRow("ttyUSB0", result);
    run.usbSerial = serial;
    run.station = station;
    run.kind = kind;
    return run;
  };
  for (const RunRecord& run :
       {row("PASSED", "bench-3", 0, kRowRun), row("FAILED", "bench-3", 206, kRowRun),
        row("AWAY", "bench-4", 0, kRowRun), row("OVER", "bench-3", 0, kRowAlreadyFlashed),
        row("", "bench-3", 0, kRowRun)}) {
    ASSERT_TRUE(store->Add(run, error)) << error;
  }
  const struct {
    std::string serial, station;
    bool passed;
  } cases[] = {
      {"PASSED", "bench-3", true},   {"PASSED", "bench-4", false}, {"FAILED", "bench-3", false},
      {"AWAY", "bench-3", false},    {"AWAY", "bench-4", true},    {"OVER", "bench-3", false},
      {"UNKNOWN", "bench-3", false}, {"", "bench-3", false},       {"A50285BI", "bench-1", true},
      {"passed", "bench-3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store->HasPassed(c.serial, c.station), c.passed) << c.serial << " " << c.station;
  }
}

// The table of a new file and of one brought up from version 1 has the record's columns, in the
// order the versions added them, each of its type, NOT NULL where it came with the table, and
// the unique ones unique.
TEST_F(RecordTest, TablesFollowTheRecordColumns) {
  // What PRAGMA table_info says of a type: a row number is the table's INTEGER PRIMARY KEY, a
  // time an ISO 8601 text.
  constexpr const char* kTypes[] = {"INTEGER", "TEXT", "TEXT", "INTEGER", "REAL"};
  std::vector<std::vector<std::string>> columns, unique;
  for (const RecordColumn& column : test::InTableOrder(&RecordColumn::fileVersion)) {
    const bool rowNumber = column.type == ColumnType::kRowNumber;
    columns.push_back({column.name, kTypes[static_cast<size_t>(column.type)],
                       test::DeclaredNotNull(column, &RecordColumn::fileVersion) ? "1" : "0",
                       rowNumber ? "1" : "0"});
    if (column.unique) unique.push_back({column.name});
  }
  ASSERT_EQ(columns.size(), std::size(kRecordColumns)) << "the file has every column";
  const auto fromVersionOne = dir_ / "version-1.sqlite";
  ASSERT_NO_FATAL_FAILURE(Write(fromVersionOne, {kVersionOne}));
  for (const auto& file : {file_, fromVersionOne}) {
    SCOPED_TRACE(file.filename().string());
    std::string error;
    ASSERT_TRUE(OpenResultStore(file.string(), error)) << error;
    EXPECT_EQ(Query(file, "SELECT name, type, \"notnull\", pk FROM pragma_table_info('runs')"),
              columns);
    EXPECT_EQ(Query(file,
                    "SELECT c.name FROM pragma_index_list('runs') AS i, "
                    "pragma_index_info(i.name) AS c WHERE i.\"unique\" ORDER BY 1"),
              unique);
  }
}

// The line's manual's tables of the record's columns list every column, in the order of the
// file's tables: the runs' first, then the stations'.
TEST(RecordColumnsTest, ManualListsEveryColumnInOrder) {
  std::ifstream readme(std::filesystem::path(TARNOCK_SOURCE_DIR) / "docs" / "line.md");
  ASSERT_TRUE(readme) << "no docs/line.md in " << TARNOCK_SOURCE_DIR;
  std::vector<std::vector<std::string>> tables;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "| column | contents |") {
      inTable = true;
      tables.emplace_back();
    } else if (inTable && line.rfind("|---", 0) != 0) {
      if (line.rfind("| ", 0) != 0) {
        inTable = false;
        continue;
      }
      // A row's first cell names its columns, each in backticks.
      const std::string cell = line.substr(0, line.find(" | "));
      static const std::regex kName("`([a-z0-9_]+)`");
      for (std::sregex_iterator name(cell.begin(), cell.end(), kName), end; name != end; ++name) {
        tables.back().push_back((*name)[1]);
      }
    }
  }
  std::vector<std::string> runs, stations;
  for (const RecordColumn& column : test::InTableOrder(&RecordColumn::fileVersion)) {
    runs.push_back(column.name);
  }
  ASSERT_EQ(runs.size(), std::size(kRecordColumns)) << "the file has every column";
  for (const StationColumn& column : kStationColumns) stations.push_back(column.name);
  EXPECT_EQ(tables, (std::vector<std::vector<std::string>>{runs, stations}));
}

// A server URI is shown as libpq reads it, without its secrets; one libpq cannot read (in the
// Windows program, which has no libpq, every one) only by its scheme.
TEST(ShownTargetTest, ServerUriWithoutItsPassword) {
  const struct {
    std::string target;
    std::string shown;
  } cases[] = {
      {"postgresql://tarnock:s3cret@db.line4:5433/runs?sslmode=require",
       "postgresql://tarnock@db.line4:5433/runs?sslmode=require"},
      {"postgres://u:p%40ss@h1,h2/db", "postgres://u@h1,h2/db"},
      {"postgresql://@/db?host=/run/pg&password=s3cret&port=5432",
       "postgresql:///db?host=/run/pg&port=5432"},
      {"postgresql:///runs?%70assword=s3cret", "postgresql:///runs"},
      {"postgresql://tarnock@db/runs", "postgresql://tarnock@db/runs"},
      {"postgresql://u:pa/ss?w@rd@db/runs", "postgresql://..."},  // unescaped: unreadable
      {"postgresql://tarnock:s3cret@db/runs?colour=blue", "postgresql://..."},
      {"postgresql://tarnock@[::1]:5433/runs", "postgresql://tarnock@[::1]:5433/runs"},
      {"postgresql://h1:5432,h2:5433/runs", "postgresql://h1:5432,h2:5433/runs"},
      {"postgresql://u@h/d?sslpassword=s3cret&application_name=a%26b",
       "postgresql://u@h/d?application_name=a%26b"},
      {"postgresql://db", "postgresql://db"},
      {"line4:s3cret@runs.sqlite", "line4:s3cret@runs.sqlite"},  // a file's name is shown whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const bool server = IsServerTarget(c.target);
    const std::string shown = ShownTarget(c.target);
    EXPECT_EQ(shown, c.shown);
    if (server) {
      EXPECT_EQ(shown.find("s3cret"), std::string::npos);
    }
  }
}

// A server URI libpq cannot read is refused before any run, without quoting it.
TEST_F(RecordTest, RefusesAServerUriLibpqCannotRead) {
  std::string error;
  EXPECT_FALSE(OpenResultStore("postgresql://tarnock:s3cret@db/runs?colour=blue", error));
  EXPECT_EQ(error, "not a PostgreSQL URI libpq can read");
}

// Writers on connections of their own, as separate processes have, all at once.
TEST_F(RecordTest, SeveralWritersShareOneFile) {
  constexpr int kWriters = 4, kRows = 25;
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::string error;
      const auto store = OpenResultStore(file_.string(), error);
      if (!store) return void(++failed);
      for (int i = 0; i < kRows; ++i) {
        if (!store->Add(RecordRow("port" + std::to_string(w), 0), error)) ++failed;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(Query(file_, "SELECT count(*) FROM runs")[0][0], std::to_string(kWriters * kRows));
}

TEST(UtcNowTest, IsoWithMilliseconds) {
  const std::string now = UtcNow();
  ASSERT_EQ(now.size(), 24u) << now;
  EXPECT_TRUE(now.rfind("20", 0) == 0 && now[10] == 'T' && now[19] == '.' && now[23] == 'Z') << now;
}

}  // namespace
}  // namespace tarnock::cli
