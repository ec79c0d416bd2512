// The record of runs in its SQLite file: what a row holds as sqlite3 reads it back, the
// table's version, and writers that share one file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "cli/run_record.h"
#include "support/record_rows.h"
#include "support/sqlite_query.h"
#include "support/temp_path.h"

namespace tarnock::cli {
namespace {

using tarnock::test::Query;
using tarnock::test::RecordRow;

class RecordTest : public testing::Test {
 protected:
  std::filesystem::path dir_ = test::MakeTempDir("tarnock-record");
  std::filesystem::path file_ = dir_ / "runs.sqlite";
  ~RecordTest() override { std::filesystem::remove_all(dir_); }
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
                          "file_sha256, enable_mode, loader, product, variant, software, result, "
                          "result_text, detail, duration_s FROM runs ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"2024-05-06T07:08:09.123Z", "2024-05-06T07:08:21.456Z",
                                      "bench-3", "ttyUSB0", full.byId, "A50285BI", "Demo Meter 1.2",
                                      full.fileSha256, "05", "03", "1234", "01", "01", "0",
                                      "Flash was successful", "line one\nline two", "12.333"}));
  EXPECT_EQ(
      rows[1],
      (std::vector<std::string>{
          "2024-05-06T07:08:09.123Z", "2024-05-06T07:08:21.456Z", "bench-3", "ttyUSB1", "NULL",
          "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "206",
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
       "its table has version 99, written by a later tarnock-cli (this one writes version 2)"},
      {dir_ / "no-folder" / "runs.sqlite", "unable to open database file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(OpenResultStore(c.path.string(), error));
    EXPECT_EQ(error, c.why);
  }
}

// A file of the first version, as tarnock-cli wrote it before rows were sent anywhere: its
// rows stay as they are, each gets an id of its own, and none counts as sent.
TEST_F(RecordTest, VersionOneFileIsBroughtUpInPlace) {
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
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kVersionOne, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const auto before = Query(file_, "SELECT * FROM runs ORDER BY id");
  std::string error;
  auto store = OpenResultStore(file_.string(), error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(Query(file_, "PRAGMA user_version")[0][0], "2");
  const auto after = Query(file_, "SELECT * FROM runs ORDER BY id");
  ASSERT_EQ(after.size(), 2u);
  for (size_t i = 0; i < after.size(); ++i) {
    const std::vector<std::string> kept(after[i].begin(), after[i].begin() + before[i].size());
    EXPECT_EQ(kept, before[i]);
    const std::string& rowId = after[i][before[i].size()];
    EXPECT_EQ(rowId.size(), 32u) << rowId;
    EXPECT_EQ(rowId.find_first_not_of("0123456789abcdef"), std::string::npos) << rowId;
    EXPECT_EQ(after[i].back(), "NULL") << "not sent";
  }
  EXPECT_NE(after[0][before[0].size()], after[1][before[1].size()]);
  ASSERT_TRUE(store->Add(RecordRow("ttyUSB2", 0), error)) << error;
  EXPECT_EQ(Query(file_, "SELECT count(DISTINCT row_id), count(sent) FROM runs")[0],
            (std::vector<std::string>{"3", "0"}));
}

TEST(ShownTargetTest, ServerUriWithoutItsPassword) {
  const struct {
    std::string target;
    std::string shown;
  } cases[] = {
      {"postgresql://tarnock:s3cret@db.line4:5433/runs?sslmode=require",
       "postgresql://tarnock@db.line4:5433/runs?sslmode=require"},
      {"postgres://u:p%40ss@h1,h2/db", "postgres://u@h1,h2/db"},
      {"postgresql://@/db?host=/run/pg&password=s3cret&port=5432",
       "postgresql://@/db?host=/run/pg&port=5432"},
      {"postgresql:///runs?%70assword=s3cret", "postgresql:///runs"},
      {"postgresql://tarnock@db/runs", "postgresql://tarnock@db/runs"},
      {"postgresql://u:pa/ss?w@rd@db/runs", "postgresql://u@db/runs"},  // unescaped: hidden
      {"postgresql://tarnock@[::1]:5433/runs", "postgresql://tarnock@[::1]:5433/runs"},
      {"postgresql://db", "postgresql://db"},
      {"line4:s3cret@runs.sqlite", "line4:s3cret@runs.sqlite"},  // a file's name is shown whole
  };
  for (const auto& c : cases) EXPECT_EQ(ShownTarget(c.target), c.shown) << c.target;
}

// A server URI libpq cannot read is refused before any run, without quoting it; the Windows
// program, which has no server store, refuses every server URI.
TEST_F(RecordTest, RefusesAServerUriLibpqCannotRead) {
  std::string error;
  EXPECT_FALSE(OpenResultStore("postgresql://tarnock:s3cret@db/runs?colour=blue", error));
#ifdef _WIN32
  EXPECT_EQ(error, "the Windows program records to an SQLite file only, not to a PostgreSQL server");
#else
  EXPECT_EQ(error, "not a PostgreSQL URI libpq can read");
#endif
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
