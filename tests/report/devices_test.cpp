// Devices in the report: a device's attempts are chained by its station and its USB serial
// number or its port, and a line of four devices, one passed on its second attempt and one
// refused, gives a first-pass yield of 50 % and a final yield of 75 % in all three outputs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "record/run_record.h"
#include "report/report.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

using nlohmann::json;

// Checks how runs are grouped into devices and how yields follow from that, at two levels. The
// first test turns Attempt rows into in-memory runs through Recorded and hands them straight to
// report::Compute. The fixture instead writes five runs to a SQLite record, then runs the
// command-line program on it and looks for the same figures in the text, JSON and HTML output. The
// expected sentences are shared constants, so a change to the rows in SetUp must be matched there
// and in the JSON figures.
struct Attempt {
  const char* station;
  const char* port;
  const char* serial;
  int attempt;
  int result;
};

// The minute is padded to two digits, so 5 becomes 08:05:00 and the times also sort correctly as
// text. It must stay between 0 and 59, as nothing carries over into the hour.
RecordedRun Recorded(const Attempt& attempt, int minute) {
  RecordedRun run;
  run.started =
      "2026-12-17T08:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00.000Z";
  run.station = attempt.station;
  run.port = attempt.port;
  run.usbSerial = attempt.serial;
  run.attempt = attempt.attempt;
  run.result = attempt.result;
  run.kind = kRowRun;
  return run;
}

TEST(DeviceTest, AttemptsChainIntoDevicesByStationAndSerialOrPort) {
  const struct {
    const char* what;
    std::vector<Attempt> attempts;
    // Expected counts of devices, not of runs. In the first case ttyUSB0 goes 203 then 0 and
    // ttyUSB1 goes 203 then 209: two devices, none passed at first, one passed in the end, both
    // retried. In the last case a lone second attempt still counts as a device and a final pass,
    // but neither as a first pass nor as retried.
    int devices, firstPass, finalPass, retriedDevices;
  } cases[] = {
      {"two ports' retries interleaved",
       {{"s1", "ttyUSB0", "", 1, 203},
        {"s1", "ttyUSB1", "", 1, 203},
        {"s1", "ttyUSB0", "", 2, 0},
        {"s1", "ttyUSB1", "", 2, 209}},
       2,
       0,
       1,
       2},
      {"a retry that followed its device to another port",
       {{"s1", "ttyUSB0", "A1", 1, 203},
        {"s1", "ttyUSB1", "B2", 1, 0},
        {"s1", "ttyUSB1", "A1", 2, 0}},
       2,
       1,
       2,
       1},
      {"the same port names at two stations",
       {{"s1", "ttyUSB0", "", 1, 203}, {"s2", "ttyUSB0", "", 1, 0}, {"s1", "ttyUSB0", "", 2, 0}},
       2,
       1,
       2,
       1},
      {"a new device at a port after its last attempt",
       {{"s1", "ttyUSB0", "A1", 1, 203},
        {"s1", "ttyUSB0", "A1", 2, 203},
        {"s1", "ttyUSB0", "C3", 1, 0}},
       2,
       1,
       1,
       1},
      {"a retry whose first attempt is out of range",
       {{"s1", "ttyUSB0", "A1", 2, 0}, {"s1", "ttyUSB0", "B2", 1, 0}},
       2,
       1,
       2,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RecordedRun> runs;
    for (const Attempt& attempt : c.attempts) {
      // The number of runs so far serves as the minute, so start times rise in the order the
      // attempts are listed.
      runs.push_back(Recorded(attempt, static_cast<int>(runs.size())));
    }
    const report::Report report = report::Compute(runs, {});
    EXPECT_EQ(report.total.devices, c.devices);
    EXPECT_EQ(report.total.firstPass, c.firstPass);
    EXPECT_EQ(report.total.finalPass, c.finalPass);
    EXPECT_EQ(report.retriedDevices, c.retriedDevices);
    // Chaining must not swallow runs: every attempt still counts as one, retries included.
    EXPECT_EQ(report.total.Runs(), static_cast<int>(c.attempts.size()));
  }
}

// Four devices on one station: two passed at once, one passed at its second attempt after a
// lost reply, one refused by the device check.
class FourDevicesTest : public testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no report is checked against a
  // half-filled record.
  void SetUp() override {
    const struct {
      const char* started;
      const char* port;
      const char* serial;
      int attempt;
      int result;
      const char* text;
    } rows[] = {
        {"2026-12-17T08:00:00.000Z", "ttyUSB0", "D1", 1, 0, "Flash was successful"},
        {"2026-12-17T08:01:00.000Z", "ttyUSB1", "D2", 1, 0, "Flash was successful"},
        {"2026-12-17T08:02:00.000Z", "ttyUSB0", "D3", 1, 209, "Tarnock (00209): no reply"},
        {"2026-12-17T08:03:00.000Z", "ttyUSB0", "D3", 2, 0, "Flash was successful"},
        {"2026-12-17T08:04:00.000Z", "ttyUSB1", "D4", 1, 206, "Tarnock (00206): refused"},
    };
    std::string error;
    auto store = OpenResultStore((dir_ / "line.sqlite").string(), error);
    ASSERT_TRUE(store) << error;
    for (const auto& row : rows) {
      RunRecord record;
      record.started = record.ended = row.started;
      record.station = "line-4";
      record.port = row.port;
      record.usbSerial = row.serial;
      record.attempt = row.attempt;
      record.result = row.result;
      record.text = row.text;
      record.durationS = 10;
      ASSERT_TRUE(store->Add(record, error)) << error;
    }
  }
  // Being in the destructor, the removal also happens when an assertion ended SetUp or the test
  // early.
  ~FourDevicesTest() override { std::filesystem::remove_all(dir_); }

  // The program runs inside dir_, so the relative name line.sqlite finds the record SetUp wrote,
  // and an --html file named in args lands there too.
  CliResult Report(std::vector<std::string> args) {
    args.insert(args.begin(), {"--report", "--results", "line.sqlite"});
    return RunCli(args, dir_);
  }

  std::filesystem::path dir_ = MakeTempDir("tarnock-devices");
};

// D1 and D2 passed at once, 2 of 4 or 50 %. D3 passed on its second attempt, which makes 3 of 4 or
// 75 %, and D4 stays failed.
constexpr const char* kDevices =
    "Devices 4: passed at the first attempt 2, passed in the end 3, failed in the end 1; "
    "first-pass yield 50.0 %, final yield 75.0 %.";
// Runs are counted singly here: three of the five ended with result 0, which gives 60 %, a figure
// between the two device yields.
constexpr const char* kRuns =
    "Runs 5: passed 3, failed 2, yield 60.0 %; already flashed (not counted) 0.";

TEST_F(FourDevicesTest, FirstPassAndFinalYieldInEveryOutput) {
  const CliResult text = Report({});
  ASSERT_EQ(text.status, 0) << text.err;
  // The newlines around both constants require them to be whole lines, one directly after the
  // other.
  EXPECT_NE(text.out.find(std::string("\n") + kDevices + "\n" + kRuns + "\n"), std::string::npos)
      << text.out;
  // D4 ended on 206 and counts under devices; D3's 209 was followed by a pass and counts under
  // retried. The 206 text expected here is not the one stored in the row, "refused", so the report
  // does not simply copy the record. The 209 line is compared only up to its text.
  EXPECT_NE(text.out.find("Failures by result code\n"
                          "code  devices  retried  text\n"
                          " 206        1        0  Tarnock (00206): This flashfile does not "
                          "support your device. Please contact your dealer.\n"
                          " 209        0        1  "),
            std::string::npos)
      << text.out;

  // One run produces both outputs: the JSON on standard output and the page in line.html.
  const CliResult document = Report({"--json", "--html", "line.html"});
  ASSERT_EQ(document.status, 0) << document.err;
  const json devices = json::parse(document.out)["devices"];
  // The whole object is compared, so an added or missing key fails as well. Yields are fractions
  // here, not percentages, and 0.5 and 0.75 are exact in binary, so plain equality works.
  EXPECT_EQ(devices, json({{"count", 4},
                           {"first_pass", 2},
                           {"passed", 3},
                           {"failed", 1},
                           {"first_pass_yield", 0.5},
                           {"final_yield", 0.75}}));
  const std::string page = ReadFile(dir_ / "line.html");
  EXPECT_NE(page.find(std::string("<p>") + kDevices + "</p>"), std::string::npos);
}

}  // namespace
}  // namespace tarnock::test
