// Stations' beats in the record's SQLite file: the row of each station and ports, replaced by
// each beat, read back with its age by the machine's clock, and the state a page makes of it.
#include "record/heartbeats.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "record/record_columns.h"
#include "record/run_record.h"
#include "support/sqlite_query.h"
#include "support/temp_path.h"

namespace tarnock::cli {
namespace {

using tarnock::test::Query;

TEST(StationStateTest, FollowsTheLastBeat) {
  const struct {
    std::string stopped;
    double ageS;
    int inFlight;
    StationState state;
  } cases[] = {
      {"", 0, 0, StationState::kIdle},
      {"", 3, 2, StationState::kWorking},
      {"", kQuietAfterS, 1, StationState::kWorking},  // quiet only after kQuietAfterS
      {"", kQuietAfterS + 0.5, 1, StationState::kQuiet},
      {"", 3600, 0, StationState::kQuiet},
      {"2024-05-06T07:08:09.123Z", 0, 0, StationState::kStopped},
      {"2024-05-06T07:08:09.123Z", 3600, 1, StationState::kStopped},  // a stop is never quiet
  };
  for (const auto& c : cases) {
    StationBeat beat;
    beat.stopped = c.stopped;
    beat.ageS = c.ageS;
    beat.inFlight = c.inFlight;
    EXPECT_EQ(StateOf(beat), c.state) << c.stopped << " " << c.ageS << " " << c.inFlight;
  }
}

class HeartbeatsFileTest : public testing::Test {
 protected:
  ~HeartbeatsFileTest() override { std::filesystem::remove_all(dir_); }
  // A station of bench-3 that flashes a file of its own.
  static StationBeat Station(const std::string& ports) {
    StationBeat beat;
    beat.station = "bench-3";
    beat.ports = ports;
    beat.started = "2024-05-06T07:00:00.000Z";
    beat.fileSha256 = std::string(64, 'a');
    beat.project = "Demo Meter 1.2";
    return beat;
  }
  std::vector<StationBeat> Read() {
    std::vector<StationBeat> stations;
    std::string error;
    EXPECT_TRUE(ReadStations(file_.string(), stations, error)) << error;
    return stations;
  }
  void Beat(Heartbeats& beats, const StationBeat& beat, bool stop = false) {
    std::string error;
    EXPECT_TRUE(stop ? beats.Stop(beat, error) : beats.Beat(beat, error)) << error;
  }

  std::filesystem::path dir_ = test::MakeTempDir("tarnock-beats");
  std::filesystem::path file_ = dir_ / "runs.sqlite";
};

// Each beat replaces its station's row whole: a stop sets `stopped`, a start again clears it;
// a station with other ports has a row of its own.
TEST_F(HeartbeatsFileTest, EachBeatReplacesTheRowOfItsStationAndPorts) {
  const auto beats = OpenHeartbeats(file_.string());
  EXPECT_FALSE(std::filesystem::exists(file_)) << "nothing is opened before the first beat";
  StationBeat matched = Station("devsim-*, 0403:6001");
  Beat(*beats, matched);
  StationBeat every = Station("");
  every.fileSha256.clear();
  every.project.clear();
  every.line = "line4";
  every.releaseId = 7;
  Beat(*beats, every);
  const std::string after = UtcNow();
  matched.inFlight = 2;
  matched.passed = 12;
  matched.failed = 1;
  matched.alreadyFlashed = 3;
  Beat(*beats, matched);

  auto stations = Read();
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(stations[0].ports, "") << "every USB port";
  EXPECT_EQ(stations[0].line, "line4");
  EXPECT_EQ(stations[0].releaseId, 7);
  EXPECT_EQ(stations[0].fileSha256, "");
  const StationBeat& row = stations[1];
  EXPECT_EQ(row.station, "bench-3");
  EXPECT_EQ(row.ports, "devsim-*, 0403:6001");
  EXPECT_EQ(row.started, "2024-05-06T07:00:00.000Z");
  EXPECT_TRUE(after <= row.beat && row.beat <= UtcNow()) << "the last beat's time: " << row.beat;
  EXPECT_EQ(row.stopped, "");
  EXPECT_EQ(row.fileSha256, std::string(64, 'a'));
  EXPECT_EQ(row.project, "Demo Meter 1.2");
  EXPECT_EQ(row.releaseId, 0);
  EXPECT_EQ(row.line, "");
  EXPECT_EQ((std::vector<int>{row.inFlight, row.passed, row.failed, row.alreadyFlashed}),
            (std::vector<int>{2, 12, 1, 3}));
  EXPECT_GE(row.ageS, 0);
  EXPECT_LT(row.ageS, kQuietAfterS);
  EXPECT_EQ(StateOf(row), StationState::kWorking);
  EXPECT_EQ(StateOf(stations[0]), StationState::kIdle);
  // What a beat does not know is NULL, as in the runs' rows.
  EXPECT_EQ(Query(file_,
                  "SELECT stopped, file_sha256, project, release_id, line FROM stations "
                  "ORDER BY ports"),
            (std::vector<std::vector<std::string>>{
                {"NULL", "NULL", "NULL", "7", "line4"},
                {"NULL", std::string(64, 'a'), "Demo Meter 1.2", "NULL", "NULL"}}));

  matched.inFlight = 0;
  Beat(*beats, matched, /*stop=*/true);
  stations = Read();
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(stations[1].stopped, stations[1].beat);
  EXPECT_EQ(StateOf(stations[1]), StationState::kStopped);

  // Started again: a new start, no stop, the counts from 0.
  const auto again = OpenHeartbeats(file_.string());
  StationBeat restarted = Station("devsim-*, 0403:6001");
  restarted.started = "2024-05-06T09:00:00.000Z";
  Beat(*again, restarted);
  stations = Read();
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(stations[1].started, "2024-05-06T09:00:00.000Z");
  EXPECT_EQ(stations[1].stopped, "");
  EXPECT_EQ(stations[1].passed, 0);
  EXPECT_EQ(StateOf(stations[1]), StationState::kIdle);
}

// A station that stopped beating without a stop (killed, its machine off) turns quiet as its
// last beat ages by the machine's clock.
TEST_F(HeartbeatsFileTest, AStationWhoseBeatAgedIsQuiet) {
  const auto beats = OpenHeartbeats(file_.string());
  Beat(*beats, Station("ttyUSB*"));
  using namespace std::chrono;
  const std::string aged =
      RecordTime(floor<milliseconds>(system_clock::now()) - seconds(kQuietAfterS + 10));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.string().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, ("UPDATE stations SET beat = '" + aged + "'").c_str(), nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const auto stations = Read();
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_NEAR(stations[0].ageS, kQuietAfterS + 10, 2);
  EXPECT_EQ(StateOf(stations[0]), StationState::kQuiet);
}

TEST_F(HeartbeatsFileTest, ReadingSaysWhyItCannot) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "earlier.sqlite").string().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version = 5", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const struct {
    std::filesystem::path path;
    std::string why;
  } cases[] = {
      {dir_ / "missing.sqlite", "there is no such file"},
      {dir_ / "earlier.sqlite",
       "its table has version 5; tarnock-cli brings it up to 6 when it next records a run to it"},
  };
  for (const auto& c : cases) {
    std::vector<StationBeat> stations;
    std::string error;
    EXPECT_FALSE(ReadStations(c.path.string(), stations, error));
    EXPECT_EQ(error, c.why);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.sqlite")) << "a reader makes no file";
}

// The file's table has the stations' columns in their order, each of its type, NOT NULL where
// the row says, and its key is the station and its ports.
TEST_F(HeartbeatsFileTest, TheTableFollowsTheStationColumns) {
  constexpr const char* kTypes[] = {"INTEGER", "TEXT", "TEXT", "INTEGER", "REAL"};
  std::vector<std::vector<std::string>> columns;
  for (const StationColumn& column : kStationColumns) {
    const std::string name = column.name;
    const int key = name == "station" ? 1 : name == "ports" ? 2 : 0;
    columns.push_back({name, kTypes[static_cast<size_t>(column.type)], column.notNull ? "1" : "0",
                       std::to_string(key)});
  }
  std::string error;
  ASSERT_TRUE(OpenResultStore(file_.string(), error)) << error;
  EXPECT_EQ(Query(file_, "SELECT name, type, \"notnull\", pk FROM pragma_table_info('stations')"),
            columns);
}

}  // namespace
}  // namespace tarnock::cli
