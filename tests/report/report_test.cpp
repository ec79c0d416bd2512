// tarnock-cli --report on a record file: the fixture's figures in the table, the JSON document
// and the HTML page, a day reported per hour, the bounds it takes, and the errors it ends with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "record/run_record.h"
#include "report/report_time.h"
#include "report_fixture.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

using nlohmann::json;

// The fixture records "as the run said" for these three codes, so a report that shows the texts
// below takes them from elsewhere than the recorded rows; 130 is expected with its recorded text.
constexpr const char* k206 =
    "Tarnock (00206): This flashfile does not support your device. Please contact your dealer.";
constexpr const char* k203 = "Tarnock (00203): Flashloader activation failed. Please try again";
constexpr const char* k201 = "Tarnock (00201): Error in header of file: flash.dat";

// A share of nothing is null, not 0 or a division by zero. The quotient is compared unrounded with
// the parsed output: 3 of 7 stays 0.42857..., where the table shows 42.9 %.
json Share(int part, int whole) { return whole ? json(static_cast<double>(part) / whole) : json(); }

// `object` with the runs that passed and failed, and the devices they were at: how many, how
// many passed at their first attempt and how many in the end.
json Tallied(json object, int passed, int failed, int devices, int firstPass, int finalPass) {
  object["runs"] = passed + failed;
  object["passed"] = passed;
  object["failed"] = failed;
  object["yield"] = Share(passed, passed + failed);
  // A device has one outcome however often it was tried. S02 fails with 203 and passes on its
  // second attempt: two runs, but one device, passed in the end and not at first.
  object["devices"] = {{"count", devices},
                       {"first_pass", firstPass},
                       {"passed", finalPass},
                       {"failed", devices - finalPass},
                       {"first_pass_yield", Share(firstPass, devices)},
                       {"final_yield", Share(finalPass, devices)}};
  return object;
}

// Splits the failed runs of one code in two: `devices` ended on it, `retried` were followed by
// another attempt. With 206, S03 stays failed (1 device) and S05 fails twice before it passes (2
// retried).
json Failure(int code, int devices, int retried, const char* text) {
  return {{"code", code}, {"devices", devices}, {"retried", retried}, {"text", text}};
}

// The whole fixture, counted by hand: three days, so a row per day. Nine devices: S01, S04, S06
// and S08 passed at once, S02 and S05 after retries; S03, S07 and the one without a serial
// number failed.
json WholeRecord() {
  json report = Tallied(
      {{"range", {{"since", nullptr}, {"until", nullptr}, {"covers", "every run on record"}}}}, 6,
      6, 9, 4, 6);
  // Row 6 is counted here and in no other figure, so 13 rows make 12 runs; its duration of 0.0 is
  // left out of the durations as well.
  report["already_flashed"] = 1;
  report["period"] = "day";
  report["periods"] = {Tallied({{"start", "2026-12-16"}}, 2, 2, 3, 1, 2),
                       Tallied({{"start", "2026-12-17"}}, 3, 4, 5, 2, 3),
                       Tallied({{"start", "2026-12-18"}}, 1, 0, 1, 1, 1)};
  // The order is compared too: most devices first, then most retried, then the lower code. 206
  // leads 130 and 201 by its 2 retried, and 203 comes last because S02 passed later.
  report["failures"] = {Failure(206, 1, 2, k206), Failure(130, 1, 0, kInterruptedText),
                        Failure(201, 1, 0, k201), Failure(203, 0, 1, k203)};
  report["stations"] = {Tallied({{"station", "line-1"}}, 4, 3, 6, 3, 4),
                        Tallied({{"station", "line-2"}}, 2, 3, 3, 1, 2)};
  // The run that loaded no file comes first, then the files in order of hash. A null signer alone
  // means an unsigned file.
  report["files"] = {Tallied({{"sha256", nullptr}, {"signer", nullptr}}, 0, 1, 1, 0, 0),
                     Tallied({{"sha256", kFileA}, {"signer", kSigner}}, 4, 2, 5, 3, 4),
                     Tallied({{"sha256", kFileB}, {"signer", nullptr}}, 2, 3, 3, 1, 2)};
  // Durations 0.2 2.5 2.5 3 4 5 | 8 9 10 11 12 13: the middle pair's mean, the 12th of 12.
  report["duration_s"] = {{"median", 6.5}, {"p95", 13.0}};
  report["retries"] = {{"runs", 3}, {"devices", 2}};
  return report;
}

// 2026-12-17 (UTC) alone, per hour; the row at midnight after it is left out. Five devices:
// S04 and S06 passed at once, S05 after two retries; S07 and the one without a serial number
// failed.
json OneDay() {
  // An --until of 2026-12-17 becomes the midnight that ends that day, and the bound itself is
  // excluded, so the run at 23:59:59.999 still counts.
  json report =
      Tallied({{"range",
                {{"since", "2026-12-17T00:00:00.000Z"},
                 {"until", "2026-12-18T00:00:00.000Z"},
                 {"covers",
                  "runs started from 2026-12-17 00:00:00 UTC to before 2026-12-18 00:00:00 UTC"}}}},
              3, 4, 5, 2, 3);
  report["already_flashed"] = 1;
  report["period"] = "hour";
  // Hours without a run get no row, as 09 shows. In hour 08, S04 passes and S05 fails twice and
  // then passes: 4 runs at 2 devices, without S01, which was already flashed.
  report["periods"] = {Tallied({{"start", "2026-12-17 08:00"}}, 2, 2, 2, 1, 2),
                       Tallied({{"start", "2026-12-17 10:00"}}, 1, 1, 2, 1, 1),
                       Tallied({{"start", "2026-12-17 23:00"}}, 0, 1, 1, 0, 0)};
  // 206 now comes last: S03 failed on the day before, and S05 passed in the end, so no device is
  // left failed with it.
  report["failures"] = {Failure(130, 1, 0, kInterruptedText), Failure(201, 1, 0, k201),
                        Failure(206, 0, 2, k206)};
  report["stations"] = {Tallied({{"station", "line-1"}}, 1, 2, 3, 1, 1),
                        Tallied({{"station", "line-2"}}, 2, 2, 2, 1, 2)};
  report["files"] = {Tallied({{"sha256", nullptr}, {"signer", nullptr}}, 0, 1, 1, 0, 0),
                     Tallied({{"sha256", kFileA}, {"signer", kSigner}}, 1, 1, 2, 1, 1),
                     Tallied({{"sha256", kFileB}, {"signer", nullptr}}, 2, 2, 2, 1, 2)};
  // Durations 0.2 2.5 2.5 5 9 12 13.
  report["duration_s"] = {{"median", 5.0}, {"p95", 13.0}};
  report["retries"] = {{"runs", 2}, {"devices", 1}};
  return report;
}

// With the Z both bounds are UTC, so the figures do not depend on the time zone of the machine
// that runs the test.
const std::vector<std::string> kOneDay = {"--since", "2026-12-17Z", "--until", "2026-12-17Z"};

class ReportTest : public testing::Test {
 protected:
  // The store is a local and goes out of scope before the test body starts the program on the same
  // file. An ASSERT that fails here keeps that body from running.
  void SetUp() override {
    std::string error;
    auto store = OpenResultStore((dir_ / "line.sqlite").string(), error);
    ASSERT_TRUE(store) << error;
    AddFixture(*store);
  }
  ~ReportTest() override { std::filesystem::remove_all(dir_); }

  CliResult Report(std::vector<std::string> args) {
    args.insert(args.begin(), {"--report", "--results", "line.sqlite"});
    return RunCli(args, dir_);
  }

  std::filesystem::path dir_ = MakeTempDir("tarnock-report");
};

TEST_F(ReportTest, JsonHoldsTheFiguresOfTheRecordAndOfADay) {
  const struct {
    std::vector<std::string> args;
    json expected;
  } cases[] = {{{}, WholeRecord()}, {kOneDay, OneDay()}};
  for (const auto& c : cases) {
    auto args = c.args;
    args.push_back("--json");
    const CliResult result = Report(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Parsed documents are compared, so spacing and the order of keys do not matter, while the
    // order of rows in each array does.
    EXPECT_EQ(json::parse(result.out), c.expected) << result.out;
  }
}

TEST_F(ReportTest, TableShowsTheSameFigures) {
  const CliResult result = Report(kOneDay);
  ASSERT_EQ(result.status, 0) << result.err;
  // Compared to the character, column widths and rounding included. The run without a serial
  // number counts as a device of its own, which with S06 makes 2 devices at 10:00.
  EXPECT_EQ(
      result.out,
      std::string(
          R"(Report on runs started from 2026-12-17 00:00:00 UTC to before 2026-12-18 00:00:00 UTC.
Devices 5: passed at the first attempt 2, passed in the end 3, failed in the end 2; first-pass yield 40.0 %, final yield 60.0 %.
Runs 7: passed 3, failed 4, yield 42.9 %; already flashed (not counted) 1.
Duration of a run: median 5.0 s, 95th percentile 13.0 s.
Retries: 2 runs after a first attempt, at 1 device.

Per hour (UTC)
hour              devices  first pass  passed  failed  first-pass yield  final yield  runs
2026-12-17 08:00        2           1       2       0            50.0 %      100.0 %     4
2026-12-17 10:00        2           1       1       1            50.0 %       50.0 %     2
2026-12-17 23:00        1           0       0       1             0.0 %        0.0 %     1

Failures by result code
code  devices  retried  text
 130        1        0  )") +
          kInterruptedText + R"(
 201        1        0  )" +
          k201 + R"(
 206        0        2  )" +
          k206 + R"(

Per station
station  devices  first pass  passed  failed  first-pass yield  final yield  runs
line-1         3           1       1       2            33.3 %       33.3 %     3
line-2         2           1       2       0            50.0 %      100.0 %     4

Per flash file
SHA-256                                                           signer            devices  first pass  passed  failed  first-pass yield  final yield  runs
(no file loaded)                                                  -                       1           0       0       1             0.0 %        0.0 %     1
)" + kFileA +
          R"(  37E6620F18C2E81F        2           1       1       1            50.0 %       50.0 %     2
)" + kFileB +
          R"(  -                       2           1       2       0            50.0 %      100.0 %     4
)");
}

// Counts the occurrences of `text` in `page`.
size_t Count(const std::string& page, const std::string& text) {
  size_t count = 0;
  for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++count;
  return count;
}

TEST_F(ReportTest, HtmlPageHoldsTablesAndChartsAndNothingFromOutside) {
  // No --until here, so the run at midnight on 18 December joins the 7 of the 17th: 8 runs, and
  // two days give a row per day instead of per hour.
  const CliResult result = Report({"--html", "day.html", "--since", "2026-12-17Z", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(json::parse(result.out)["runs"], 8);  // stdout keeps its report
  const std::string page = ReadFile(dir_ / "day.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<h1>Report on runs started from 2026-12-17 00:00:00 UTC on.</h1>"),
            std::string::npos);
  // Two days: a point each on the two yield lines; per code a bar of the devices that failed
  // so and of the attempts retried; per station the devices passed at once, later and failed.
  EXPECT_EQ(Count(page, "role=\"img\""), 3u);
  EXPECT_EQ(Count(page, "<circle class=\"point final\""), 2u);
  EXPECT_EQ(Count(page, "<circle class=\"point first\""), 2u);
  EXPECT_NE(page.find("<title>2026-12-17: final yield 60.0 %</title>"), std::string::npos);
  EXPECT_NE(page.find("<title>2026-12-17: first-pass yield 40.0 %</title>"), std::string::npos);
  // Two codes, 130 and 201, have a device that failed, and one station, line-1. A zero gets no
  // bar: 206 has no device left failed, and line-2 has none either.
  EXPECT_EQ(Count(page, "<rect class=\"failed\""), 2u + 1u);
  EXPECT_EQ(Count(page, "<rect class=\"retried\""), 1u);
  EXPECT_EQ(Count(page, "<rect class=\"passed\""), 2u);
  EXPECT_EQ(Count(page, "<rect class=\"later\""), 1u);
  EXPECT_NE(page.find("<tr><td>line-1</td><td class=\"n\">4</td><td class=\"n\">2</td>"
                      "<td class=\"n\">2</td><td class=\"n\">2</td><td class=\"n\">50.0 %</td>"
                      "<td class=\"n\">50.0 %</td><td class=\"n\">4</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<td>" + std::string(kInterruptedText) + "</td>"), std::string::npos);
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "https:"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  // The SVG namespace is a name that browsers do not fetch, so it is the one http: allowed; equal
  // counts mean there is no other.
  EXPECT_EQ(Count(page, "http:"), Count(page, "xmlns=\"http://www.w3.org/2000/svg\""));
}

TEST_F(ReportTest, ErrorsEndWithTheirStatusAndSayWhy) {
  std::ofstream(dir_ / "notes.txt") << "not a record, though long enough to be read as a file\n";
  // SQLite takes a file of zero bytes for an empty database, so this one opens and fails only
  // because it holds no runs, while notes.txt is no database at all.
  std::ofstream(dir_ / "empty.sqlite");
  // Status 4 means the record could not be read, 2 that the command line or the page's path is
  // wrong; the --help hint comes with command line errors alone. Equal bounds are refused: the end
  // is excluded, so nothing could lie between them.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--report"},
       4,
       "tarnock-cli: cannot read the record tarnock-results.sqlite: there is no such file\n"},
      {{"--report", "--results", "gone.sqlite"},
       4,
       "tarnock-cli: cannot read the record gone.sqlite: there is no such file\n"},
      {{"--report", "--results", "notes.txt"},
       4,
       "tarnock-cli: cannot read the record notes.txt: file is not a database\n"},
      {{"--report", "--results", "empty.sqlite"},
       4,
       "tarnock-cli: cannot read the record empty.sqlite: it holds no record of runs\n"},
      {{"--report", "--results", "line.sqlite", "--html", "no/such/folder/day.html"},
       2,
       "tarnock-cli: cannot write the report page 'no/such/folder/day.html'\n"},
      {{"--report", "--port", "ttyUSB0"},
       2,
       "tarnock-cli: --port excludes --report\nTry 'tarnock-cli --help'.\n"},
      {{"--report", "--station"},
       2,
       "tarnock-cli: --station excludes --report\nTry 'tarnock-cli --help'.\n"},
      {{"--since", "2026-12-17"},
       2,
       "tarnock-cli: --since requires --report\nTry 'tarnock-cli --help'.\n"},
      {{"--report", "--since", "2026-02-30"},
       2,
       "tarnock-cli: --since: needs a date (2026-12-17) or a time (2026-12-17T08:00), with Z for "
       "UTC\nTry 'tarnock-cli --help'.\n"},
      {{"--report", "--until", "17.12.2026"},
       2,
       "tarnock-cli: --until: needs a date (2026-12-17) or a time (2026-12-17T08:00), with Z for "
       "UTC\nTry 'tarnock-cli --help'.\n"},
      {{"--report", "--since", "2026-12-17T08:00Z", "--until", "2026-12-17T08:00Z"},
       2,
       "tarnock-cli: --since must come before --until\nTry 'tarnock-cli --help'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliResult result = RunCli(c.args, dir_);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

TEST(ReportTimeTest, BoundsAreDatesOrTimesInUtcOrLocalTime) {
  // `until` matters for a bare date, which then means the end of that day: 2026-12-31Z gives
  // midnight of 1 January 2027. A time is taken as it stands. Refused are dates not in the
  // calendar (2026 has no 29 February), hours above 23, minutes above 59 and text after the Z.
  const struct {
    const char* text;
    bool until;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"2026-12-17Z", false, "2026-12-17T00:00:00.000Z"},
      {"2026-12-17Z", true, "2026-12-18T00:00:00.000Z"},
      {"2026-12-31Z", true, "2027-01-01T00:00:00.000Z"},
      {"2026-12-17T08:00Z", false, "2026-12-17T08:00:00.000Z"},
      {"2026-12-17T08:00Z", true, "2026-12-17T08:00:00.000Z"},
      {"2026-12-17T08:00:30Z", true, "2026-12-17T08:00:30.000Z"},
      {"2026-02-29Z", false, nullptr},
      {"2026-12-17T24:00Z", false, nullptr},
      {"2026-12-17T08:60Z", false, nullptr},
      {"2026-12-17 08:00", false, nullptr},
      {"2026-12-17T8:00", false, nullptr},
      {"2026-12-17T", false, nullptr},
      {"2026-12-17T08:00Zx", false, nullptr},
      {"17.12.2026", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.until ? " until" : " since"));
    const auto bound = report::ParseBound(c.text, c.until);
    ASSERT_EQ(bound.has_value(), c.expected != nullptr);
    if (bound) {
      EXPECT_EQ(report::RecordTime(*bound), c.expected);
    }
  }
}

#ifndef _WIN32
// Without Z a bound is the machine's time: here five hours behind UTC.
TEST(ReportTimeTest, LocalBoundsAreShownInUtc) {
  const char* previous = std::getenv("TZ");
  // Copied because setenv may change or free what getenv pointed to.
  const std::string kept = previous ? previous : "";
  // EST5 is a zone five hours west of UTC without summer time, so the offset is the same on each
  // date; tzset makes the C library read the new value.
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(report::RecordTime(*report::ParseBound("2026-12-17", false)),
            "2026-12-17T05:00:00.000Z");
  // A bare date as the end is the next midnight on the local clock, 00:00 on the 18th, which is
  // 05:00 UTC.
  EXPECT_EQ(report::RecordTime(*report::ParseBound("2026-12-17", true)),
            "2026-12-18T05:00:00.000Z");
  EXPECT_EQ(report::RecordTime(*report::ParseBound("2026-12-17T22:30", false)),
            "2026-12-18T03:30:00.000Z");
  // TZ belongs to the whole process, so later tests would inherit it. A variable that was not set
  // is removed rather than set empty, as an empty TZ means UTC and not the machine's zone.
  if (previous) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
#endif

}  // namespace
}  // namespace tarnock::test
