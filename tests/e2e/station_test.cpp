// The flashing station in real time: tarnock-cli --station against simulators that come and
// go while it watches, or that stay plugged in and are flashed at each Enter; the record of
// their runs read back from its SQLite file.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "common/sha256.h"
#include "record/heartbeats.h"
#include "record/run_record.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/pg_server.h"
#include "support/real_rig.h"
#include "support/record_rows.h"
#include "support/sqlite_query.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRunMs = 30000;  // long enough for any run of the sample file

// A folder to run the station in, holding the sample flash file, and a folder of its own in
// which simulators announce their ports, so that the station sees only this test's devices.
class StationTest : public testing::Test {
 protected:
  StationTest() {
    FlashFile::Sample().Save(cwd_.path() / "FLASH.DAT");
    fs::create_directory(announce_);
    setenv("TARNOCK_DEVSIM_DIR", announce_.c_str(), 1);
  }
  ~StationTest() override {
    unsetenv("TARNOCK_DEVSIM_DIR");
    fs::remove_all(announce_);
  }
  // The name under which the station lists `sim`'s port: its link in the announce folder.
  std::string Listed(const DevsimProcess& sim) const {
    return (announce_ / ("devsim-pts" + fs::path(sim.port()).filename().string())).string();
  }
  // A simulator whose memory dump goes to `name` in the test's folder.
  std::unique_ptr<DevsimProcess> Device(const std::string& name,
                                        std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--dump-app", (cwd_.path() / name).string()});
    return std::make_unique<DevsimProcess>(args);
  }
  void ExpectFlashed(const std::string& name) {
    EXPECT_TRUE(ReadFile(cwd_.path() / name) == SampleAppMemory()) << name;
  }
  fs::path Record() const { return cwd_.path() / "tarnock-results.sqlite"; }
  // Waits until the record at `target` holds one station's row that `ready` takes; the row, or
  // nullopt when none came within kRunMs.
  static std::optional<StationBeat> AwaitStation(
      const std::string& target, const std::function<bool(const StationBeat&)>& ready) {
    for (int waited = 0; waited < kRunMs; waited += 50) {
      std::vector<StationBeat> stations;
      std::string error;
      if (ReadStations(target, stations, error) && stations.size() == 1 && ready(stations[0])) {
        return stations[0];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  static bool Any(const StationBeat&) { return true; }

  TempCwd cwd_;
  fs::path announce_ = MakeTempDir("tarnock-announce");
};

TEST_F(StationTest, FlashesEachDeviceOnceAsItArrives) {
  // A port the patterns leave alone: announced under a name of another kind.
  const fs::path elsewhere = MakeTempDir("tarnock-elsewhere");
  setenv("TARNOCK_DEVSIM_DIR", elsewhere.c_str(), 1);
  DevsimProcess other({"--frame-log", (cwd_.path() / "other.log").string()});
  setenv("TARNOCK_DEVSIM_DIR", announce_.c_str(), 1);
  fs::create_symlink(other.port(), announce_ / "other-device");

  auto first = Device("first.bin");  // present when the station starts
  CliProcess station({"--station", "--match", "devsim-*"}, cwd_.path());
  ASSERT_TRUE(station.WaitForOutput("Station: passed 1, failed 0", kRunMs)) << Listed(*first);
  auto refused = Device("refused.bin", {"--product", "99"});
  ASSERT_TRUE(station.WaitForOutput("Station: passed 1, failed 1", kRunMs));
  // Unplugged and plugged in again: a new appearance, flashed again.
  const std::string firstPort = Listed(*first);
  ASSERT_EQ(first->Stop(), 0);
  ExpectFlashed("first.bin");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto again = Device("again.bin");
  ASSERT_TRUE(station.WaitForOutput("Station: passed 2, failed 1", kRunMs));
  // The devices that stay are not flashed again; the record holds three runs so far.
  for (int i = 0; i < 50 && Query(Record(), "SELECT count(*) FROM runs")[0][0] == "3"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  station.Signal(SIGINT);
  const CliResult result = station.Finish(kRunMs);
  EXPECT_EQ(result.status, 130) << result.out << result.err;
  EXPECT_NE(result.out.find("Expected time per device: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nStation: passed 2, failed 1, "), std::string::npos) << result.out;

  ASSERT_EQ(again->Stop(), 0);
  ExpectFlashed("again.bin");
  ASSERT_EQ(refused->Stop(), 0);
  EXPECT_FALSE(ReadFile(cwd_.path() / "refused.bin") == SampleAppMemory());
  ASSERT_EQ(other.Stop(), 0);
  EXPECT_EQ(ReadFile(cwd_.path() / "other.log"), "") << "a port no pattern matches is left alone";
  fs::remove_all(elsewhere);

  const auto rows = Query(Record(),
                          "SELECT port, result, result_text, enable_mode, loader, product, "
                          "variant, software, project, file_sha256, station, by_id, "
                          "started <= ended, duration_s > 0 FROM runs ORDER BY id");
  const std::string sha = FileSha256((cwd_.path() / "FLASH.DAT").string());
  const std::string host = tarnock::HostName();
  const std::vector<std::vector<std::string>> expected = {
      {firstPort, "0", "Flash was successful", "05", "03", "1234", "01", "01", "Demo Meter 1.2",
       sha, host, "NULL", "1", "1"},
      {Listed(*refused), "206",
       "Tarnock (00206): This flashfile does not support your device.\nPlease contact your "
       "dealer.",
       "05", "03", "0099", "01", "01", "Demo Meter 1.2", sha, host, "NULL", "1", "1"},
      {Listed(*again), "0", "Flash was successful", "05", "03", "1234", "01", "01",
       "Demo Meter 1.2", sha, host, "NULL", "1", "1"},
  };
  EXPECT_EQ(rows, expected);
}

// A device announced under two names is one device: flashed once, under the simulator's own
// link, and done under every name, also one that turns up after its run.
TEST_F(StationTest, FlashesADeviceOnceWhateverItsNames) {
  auto device = Device("device.bin");
  fs::create_symlink(device->port(), announce_ / "second-name");
  CliProcess station({"--station"}, cwd_.path());
  ASSERT_TRUE(station.WaitForOutput("Station: passed 1, failed 0", kRunMs));
  fs::create_symlink(device->port(), announce_ / "third-name");
  // A device plugged in after the new name: once it is flashed, the station has looked at the
  // list that holds the third name.
  auto later = Device("later.bin");
  ASSERT_TRUE(station.WaitForOutput("Station: passed 2, failed 0", kRunMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  station.Signal(SIGINT);
  const CliResult result = station.Finish(kRunMs);
  EXPECT_EQ(result.status, 130) << result.out << result.err;
  // A run started by mistake would be recorded, interrupted or not.
  EXPECT_NE(result.out.find("\nStation: passed 2, failed 0, "), std::string::npos) << result.out;
  ASSERT_EQ(device->Stop(), 0);
  ExpectFlashed("device.bin");
  ASSERT_EQ(later->Stop(), 0);
  ExpectFlashed("later.bin");
  const auto rows = Query(Record(), "SELECT port, result FROM runs ORDER BY id");
  const std::vector<std::vector<std::string>> expected = {{Listed(*device), "0"},
                                                          {Listed(*later), "0"}};
  EXPECT_EQ(rows, expected);
}

TEST_F(StationTest, FlashesNamedPortsAtEachEnter) {
  auto one = Device("one.bin");
  auto two = Device("two.bin");
  CliProcess station({"--station", "--port", one->port(), "--port", two->port()}, cwd_.path(),
                     /*terminal=*/true);
  ASSERT_TRUE(station.WaitForOutput("q and Enter to end.", kRunMs));
  station.Type("\n");
  ASSERT_TRUE(station.WaitForOutput("passed 2, failed 0", kRunMs));
  station.Type("\n");
  ASSERT_TRUE(station.WaitForOutput("passed 4, failed 0", kRunMs));
  station.Type("q\n");
  const CliResult result = station.Finish(kRunMs);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  ASSERT_EQ(one->Stop(), 0);
  ASSERT_EQ(two->Stop(), 0);
  ExpectFlashed("one.bin");
  ExpectFlashed("two.bin");
  const auto rows = Query(Record(), "SELECT port, result FROM runs ORDER BY port, id");
  const std::vector<std::vector<std::string>> expected = {
      {one->port(), "0"}, {one->port(), "0"}, {two->port(), "0"}, {two->port(), "0"}};
  EXPECT_EQ(rows, expected);
}

// With --json, stdout is JSON Lines: each run's events as a single run has them, then the
// station's totals.
TEST_F(StationTest, JsonEventsEndEachRunWithTheTotals) {
  auto device = Device("device.bin");
  CliProcess station({"--station", "--json"}, cwd_.path());
  ASSERT_TRUE(station.WaitForOutput("\"event\":\"station\"", kRunMs));
  station.Signal(SIGINT);
  const CliResult result = station.Finish(kRunMs);
  EXPECT_EQ(result.status, 130) << result.err;
  std::vector<nlohmann::json> events;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  ASSERT_GE(events.size(), 3u) << result.out;
  for (const auto& event : events) EXPECT_EQ(event.at("port"), Listed(*device));
  EXPECT_EQ(events.front().at("event"), "status");
  const auto& last = events.back();
  EXPECT_EQ(events[events.size() - 2].at("event"), "result");
  EXPECT_EQ(last.at("event"), "station");
  EXPECT_EQ(last.at("passed"), 1);
  EXPECT_EQ(last.at("failed"), 0);
  EXPECT_GT(last.at("per_hour").get<double>(), 0);
  // What the station says for eyes goes to stderr.
  EXPECT_NE(result.err.find("Expected time per device: "), std::string::npos) << result.err;
  ASSERT_EQ(device->Stop(), 0);
  ExpectFlashed("device.bin");
}

// With --once-per-serial a device whose USB serial number passed here is passed over when it
// comes again: no frame reaches it, and its row says so without counting as passed or failed.
TEST_F(StationTest, OncePerSerialPassesOverADeviceThatPassedBefore) {
  auto first = Device("first.bin", {"--usb-serial", "A1B2C3"});
  CliProcess station({"--station", "--once-per-serial"}, cwd_.path());
  ASSERT_TRUE(station.WaitForOutput("Station: passed 1, failed 0, ", kRunMs));
  const std::string firstPort = Listed(*first) + "@A1B2C3";
  ASSERT_EQ(first->Stop(), 0);
  ExpectFlashed("first.bin");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The same device plugged in again, then another one.
  DevsimProcess again(
      {"--usb-serial", "A1B2C3", "--frame-log", (cwd_.path() / "again.log").string()});
  ASSERT_TRUE(station.WaitForOutput("Station: passed 1, failed 0, already flashed 1, ", kRunMs));
  auto other = Device("other.bin", {"--usb-serial", "D4E5"});
  ASSERT_TRUE(station.WaitForOutput("Station: passed 2, failed 0, already flashed 1, ", kRunMs));
  station.Signal(SIGINT);
  const CliResult result = station.Finish(kRunMs);
  EXPECT_EQ(result.status, 130) << result.out << result.err;
  const std::string againPort = Listed(again) + "@A1B2C3";
  EXPECT_NE(result.out.find("[" + againPort +
                            "] Already flashed: USB serial A1B2C3 passed at this station before\n"),
            std::string::npos)
      << result.out;
  ASSERT_EQ(again.Stop(), 0);
  EXPECT_EQ(ReadFile(cwd_.path() / "again.log"), "");
  ASSERT_EQ(other->Stop(), 0);
  ExpectFlashed("other.bin");

  const auto rows = Query(Record(),
                          "SELECT port, usb_serial, kind, result, attempt, result_text FROM runs "
                          "ORDER BY id");
  const std::vector<std::vector<std::string>> expected = {
      {firstPort, "A1B2C3", "run", "0", "1", "Flash was successful"},
      {againPort, "A1B2C3", "already flashed", "0", "1",
       "Already flashed: USB serial A1B2C3 passed at this station before"},
      {Listed(*other) + "@D4E5", "D4E5", "run", "0", "1", "Flash was successful"},
  };
  EXPECT_EQ(rows, expected);
}

// Killed outright while a run is under way: the rows of the runs that ended are all there.
TEST_F(StationTest, KilledStationKeepsEveryFinishedRow) {
  auto first = Device("first.bin");
  CliProcess station({"--station", "--results", "killed.sqlite"}, cwd_.path());
  ASSERT_TRUE(station.WaitForOutput("Station: passed 1, failed 0", kRunMs));
  auto second = Device("second.bin", {"--pacing"});  // slow enough to be killed mid-run
  ASSERT_TRUE(station.WaitForOutput("[" + Listed(*second) + "] Project: ", kRunMs));
  station.Signal(SIGKILL);
  station.Finish(kRunMs);
  const auto rows = Query(cwd_.path() / "killed.sqlite", "SELECT port, result FROM runs");
  const std::vector<std::vector<std::string>> expected = {{Listed(*first), "0"}};
  EXPECT_EQ(rows, expected);
}

// A file a run would refuse ends the station before any port is opened or any record made.
TEST_F(StationTest, UnsafeFileEndsTheStationBeforeAnyPort) {
  FlashFile::Sample().Set("Device", "ErasePageSize", "0").Save(cwd_.path() / "FLASH.DAT");
  DevsimProcess device({"--frame-log", (cwd_.path() / "frames.log").string()});
  const CliResult result = RunCli({"--station"}, cwd_.path());
  EXPECT_EQ(result.status, 202) << result.out << result.err;
  EXPECT_NE(result.err.find("Tarnock (00202): Error while reading file: flash.dat"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(Record()));
  ASSERT_EQ(device.Stop(), 0);
  EXPECT_EQ(ReadFile(cwd_.path() / "frames.log"), "");
}

// Single runs record too, two processes writing one file at the same time.
TEST_F(StationTest, SingleRunsOfTwoProcessesShareOneRecord) {
  auto one = Device("one.bin");
  auto two = Device("two.bin", {"--variant", "7"});
  CliProcess first({"--port", one->port(), "--results", "runs.sqlite"}, cwd_.path());
  CliProcess second({"--port", two->port(), "--results", "runs.sqlite"}, cwd_.path());
  EXPECT_EQ(first.Finish(kRunMs).status, 0);
  EXPECT_EQ(second.Finish(kRunMs).status, 207);
  const auto rows =
      Query(cwd_.path() / "runs.sqlite", "SELECT port, result, variant FROM runs ORDER BY port");
  std::vector<std::vector<std::string>> expected = {{one->port(), "0", "01"},
                                                    {two->port(), "207", "07"}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
}

// A record on a PostgreSQL server: a run while the server is away passes and keeps its row in
// the outbox; a station once it is back sends it with its own, each once.
TEST_F(StationTest, RunsRecordToAServerThroughTheOutbox) {
  SKIP_WITHOUT_POSTGRESQL();
  PgServer server;
  const std::string shown = tarnock::ShownTarget(server.Uri());
  server.Stop();
  auto one = Device("one.bin");
  const CliResult away = RunCli({"--port", one->port(), "--results", server.Uri()}, cwd_.path());
  EXPECT_EQ(away.status, 0) << away.out << away.err;
  EXPECT_NE(away.out.find("The record server " + shown + " could not be reached: "),
            std::string::npos)
      << away.out;
  EXPECT_NE(away.out.find("1 run not sent to the record server " + shown +
                          " wait in tarnock-results.sqlite;"),
            std::string::npos)
      << away.out;
  ASSERT_EQ(one->Stop(), 0);
  ExpectFlashed("one.bin");

  server.Start();
  auto two = Device("two.bin");
  CliProcess station({"--station", "--results", server.Uri()}, cwd_.path());
  ASSERT_TRUE(station.WaitForOutput("Station: passed 1, failed 0", kRunMs));
  station.Signal(SIGINT);
  const CliResult result = station.Finish(kRunMs);
  EXPECT_EQ(result.status, 130) << result.out << result.err;
  EXPECT_NE(result.out.find("Recording every run in " + shown + "\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Every run is on the record server " + shown + "."), std::string::npos)
      << result.out;
  ASSERT_EQ(two->Stop(), 0);
  ExpectFlashed("two.bin");

  const std::string sha = FileSha256((cwd_.path() / "FLASH.DAT").string());
  const std::vector<std::vector<std::string>> expected = {
      {one->port(), "0", "Flash was successful", "1234", "Demo Meter 1.2", sha, "1"},
      {Listed(*two), "0", "Flash was successful", "1234", "Demo Meter 1.2", sha, "1"},
  };
  EXPECT_EQ(server.Query("SELECT port, result, result_text, product, project, file_sha256, "
                         "count(*) OVER (PARTITION BY row_id) FROM runs ORDER BY id"),
            expected);
  for (const std::string& text : {away.out, away.err, result.out, result.err, ReadFile(Record()),
                                  ReadFile(cwd_.path() / "tarnock-results.sqlite-wal")}) {
    EXPECT_EQ(text.find(PgServer::kPassword), std::string::npos);
  }
}

// A station says in its record that it is alive: at its start, as a run starts and ends, and
// at a clean stop, with the ports it takes, the file it flashes and what it has done.
TEST_F(StationTest, TheStationSaysInItsRecordThatItIsAlive) {
  const std::string record = (cwd_.path() / "beats.sqlite").string();
  CliProcess station({"--station", "--match", "devsim-*", "--results", "beats.sqlite"},
                     cwd_.path());
  const auto idle = AwaitStation(record, Any);
  ASSERT_TRUE(idle);
  const std::string sha = FileSha256((cwd_.path() / "FLASH.DAT").string());
  EXPECT_EQ(
      (std::vector<std::string>{idle->station, idle->ports, idle->fileSha256, idle->project,
                                idle->line, idle->stopped}),
      (std::vector<std::string>{tarnock::HostName(), "devsim-*", sha, "Demo Meter 1.2", "", ""}));
  EXPECT_EQ(idle->releaseId, 0);
  EXPECT_EQ(StateOf(*idle), StationState::kIdle);

  auto device = Device("device.bin", {"--pacing"});  // slow enough to be seen at work
  ASSERT_TRUE(station.WaitForOutput("[" + Listed(*device) + "] Project: ", kRunMs));
  const auto working = AwaitStation(record, [](const StationBeat& b) { return b.inFlight == 1; });
  ASSERT_TRUE(working);
  EXPECT_EQ(StateOf(*working), StationState::kWorking);
  EXPECT_EQ(working->started, idle->started);
  EXPECT_EQ(working->passed, 0);
  ASSERT_TRUE(station.WaitForOutput("Station: passed 1, failed 0", kRunMs));
  const auto passed = AwaitStation(record, [](const StationBeat& b) { return b.passed == 1; });
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->inFlight, 0);
  EXPECT_EQ(StateOf(*passed), StationState::kIdle);

  station.Signal(SIGINT);
  const CliResult result = station.Finish(kRunMs);
  EXPECT_EQ(result.status, 130) << result.out << result.err;
  std::vector<StationBeat> stations;
  std::string error;
  ASSERT_TRUE(ReadStations(record, stations, error)) << error;
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_EQ(stations[0].stopped, stations[0].beat);
  EXPECT_GE(stations[0].stopped, passed->beat);
  EXPECT_EQ(stations[0].passed, 1);
  EXPECT_EQ(StateOf(stations[0]), StationState::kStopped);
  ASSERT_EQ(device->Stop(), 0);
  ExpectFlashed("device.bin");
}

// Killed, a station says nothing more: its row keeps no stopped time, and its last beat ages
// until the station counts as quiet.
TEST_F(StationTest, AKilledStationsRowTurnsQuiet) {
  const std::string record = (cwd_.path() / "killed.sqlite").string();
  CliProcess station({"--station", "--results", "killed.sqlite"}, cwd_.path());
  ASSERT_TRUE(AwaitStation(record, Any));
  station.Signal(SIGKILL);
  station.Finish(kRunMs);
  std::vector<StationBeat> stations;
  std::string error;
  ASSERT_TRUE(ReadStations(record, stations, error)) << error;
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_EQ(stations[0].ports, "") << "every USB port";
  EXPECT_EQ(stations[0].stopped, "");
  EXPECT_NE(StateOf(stations[0]), StationState::kStopped);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::vector<StationBeat> later;
  ASSERT_TRUE(ReadStations(record, later, error)) << error;
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].beat, stations[0].beat);
  EXPECT_GE(later[0].ageS, stations[0].ageS + 1);
  StationBeat aged = later[0];
  aged.ageS = kQuietAfterS + 1;
  EXPECT_EQ(StateOf(aged), StationState::kQuiet);
}

// A station that records to a server beats to it straight, by the server's clock, not through
// its outbox; its first beat brings tables of version 4 up in place, their runs kept.
TEST_F(StationTest, TheStationSaysOnItsServerThatItIsAlive) {
  SKIP_WITHOUT_POSTGRESQL();
  PgServer server;
  {
    std::string error;
    const auto store = tarnock::OpenResultStore(server.Uri(), error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Add(RecordRow("ttyUSB0", 0), error)) << error;
    store->Finish();
  }
  // Version 4's tables were these without the stations' table.
  server.Query("DROP TABLE tarnock_stations; UPDATE tarnock_schema SET version = 4");
  const auto runs = server.Query("SELECT * FROM runs");
  ASSERT_EQ(runs.size(), 1u);

  CliProcess station({"--station", "--results", server.Uri()}, cwd_.path());
  const auto idle = AwaitStation(server.Uri(), Any);
  ASSERT_TRUE(idle);
  EXPECT_EQ(server.Query("SELECT version FROM tarnock_schema"),
            (std::vector<std::vector<std::string>>{{"5"}}));
  EXPECT_EQ(server.Query("SELECT * FROM runs"), runs);
  EXPECT_EQ(idle->station, tarnock::HostName());
  EXPECT_EQ(idle->project, "Demo Meter 1.2");
  EXPECT_LT(idle->ageS, kQuietAfterS);
  auto device = Device("device.bin");
  ASSERT_TRUE(station.WaitForOutput("Station: passed 1, failed 0", kRunMs));
  ASSERT_TRUE(AwaitStation(server.Uri(), [](const StationBeat& b) { return b.passed == 1; }));
  station.Signal(SIGINT);
  const CliResult result = station.Finish(kRunMs);
  EXPECT_EQ(result.status, 130) << result.out << result.err;

  std::vector<StationBeat> stations;
  std::string error;
  ASSERT_TRUE(ReadStations(server.Uri(), stations, error)) << error;
  ASSERT_EQ(stations.size(), 1u);
  EXPECT_EQ(stations[0].started, idle->started);
  EXPECT_EQ(stations[0].stopped, stations[0].beat);
  EXPECT_EQ(StateOf(stations[0]), StationState::kStopped);
  EXPECT_EQ(Query(Record(), "SELECT count(*) FROM stations")[0][0], "0") << "not in the outbox";
  EXPECT_EQ(server.Query("SELECT count(*) FROM runs")[0][0], "2");
  ASSERT_EQ(device->Stop(), 0);
  ExpectFlashed("device.bin");
}

}  // namespace
}  // namespace tarnock::test
