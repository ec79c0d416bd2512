// tarnock-cli's command line: what each option sets, and every usage error with its message.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "common/exit_status.h"
#include "common/version.h"

namespace {

using tarnock::cli::Options;
using tarnock::cli::ParseOptions;

struct Parsed {
  std::optional<Options> options;
  int status;
  std::string out, err;
};

Parsed Parse(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  auto parsed = ParseOptions(args, out, err);
  return {std::move(parsed.options), parsed.status, out.str(), err.str()};
}

TEST(OptionsTest, EachOptionSetsWhatItNames) {
  const struct {
    std::vector<std::string> args;
    void (*set)(Options&);
  } cases[] = {
      {{}, [](Options&) {}},
      {{"--port", "ttyUSB0"}, [](Options& o) { o.ports = {"ttyUSB0"}; }},
      {{"--port=ttyUSB0", "--port", "/dev/serial/by-id/usb-x"},
       [](Options& o) {
         o.ports = {"ttyUSB0", "/dev/serial/by-id/usb-x"};
       }},
      {{"--file", "a.dat"}, [](Options& o) { o.file = "a.dat"; }},
      {{"--file=a.dat"}, [](Options& o) { o.file = "a.dat"; }},
      {{"--trace", "run.trace"}, [](Options& o) { o.trace = "run.trace"; }},
      {{"--json", "--port", "p"}, [](Options& o) { o.ports = {"p"}, o.json = true; }},
      {{"--check-file"}, [](Options& o) { o.checkFile = "FLASH.DAT", o.checkOnly = true; }},
      {{"--check-file", "x.dat"}, [](Options& o) { o.checkFile = "x.dat", o.checkOnly = true; }},
      {{"--check-file=x.dat", "--json"},
       [](Options& o) { o.checkFile = "x.dat", o.checkOnly = true, o.json = true; }},
      {{"--list-ports"}, [](Options& o) { o.listPorts = true; }},
      {{"--list-ports", "--verbose"}, [](Options& o) { o.listPorts = o.verbose = true; }},
      {{"--retries", "3"}, [](Options& o) { o.retries = 3; }},
      {{"--station", "--once-per-serial", "--retries=1"},
       [](Options& o) { o.station = o.oncePerSerial = true, o.retries = 1; }},
      {{"--station", "--line", "line-4.a", "--results", "postgresql://db/x"},
       [](Options& o) { o.station = true, o.line = "line-4.a", o.results = "postgresql://db/x"; }},
      {{"--publish", "F.DAT", "--line", "l", "--results", "postgres://db/x"},
       [](Options& o) { o.publish = "F.DAT", o.line = "l", o.results = "postgres://db/x"; }},
      {{"--releases", "--line", "l", "--results", "postgresql://db/x"},
       [](Options& o) { o.releases = true, o.line = "l", o.results = "postgresql://db/x"; }},
      {{"--withdraw", "7", "--results", "postgresql://db/x"},
       [](Options& o) { o.withdraw = 7, o.results = "postgresql://db/x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(parsed.options) << parsed.err;
    const Options& o = *parsed.options;
    Options expected;
    c.set(expected);
    EXPECT_EQ(o.ports, expected.ports);
    EXPECT_EQ(o.file, expected.file);
    EXPECT_EQ(o.trace, expected.trace);
    EXPECT_EQ(o.checkFile, expected.checkFile);
    EXPECT_EQ(o.checkOnly, expected.checkOnly);
    EXPECT_EQ(o.listPorts, expected.listPorts);
    EXPECT_EQ(o.verbose, expected.verbose);
    EXPECT_EQ(o.json, expected.json);
    EXPECT_EQ(o.station, expected.station);
    EXPECT_EQ(o.retries, expected.retries);
    EXPECT_EQ(o.oncePerSerial, expected.oncePerSerial);
    EXPECT_EQ(o.results, expected.results);
    EXPECT_EQ(o.line, expected.line);
    EXPECT_EQ(o.publish, expected.publish);
    EXPECT_EQ(o.releases, expected.releases);
    EXPECT_EQ(o.withdraw, expected.withdraw);
    EXPECT_EQ(parsed.out + parsed.err, "");
  }
}

TEST(OptionsTest, UsageErrorsEndWith2AndSayWhy) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "The following argument was not expected: --bogus"},
      {{"-p"}, "The following argument was not expected: -p"},
      {{"FLASH.DAT"}, "The following argument was not expected: FLASH.DAT"},
      {{"--port", "a", "b"}, "The following argument was not expected: b"},
      {{"--port"}, "--port: 1 required NAME|PATH missing"},
      {{"--port="}, "--port: 1 required NAME|PATH missing"},
      {{"--file"}, "--file: 1 required PATH missing"},
      {{"--trace", ""}, "--trace: needs a value"},
      {{"--file", "a", "--file=b"}, "--file: At Most 1 required but received 2"},
      {{"--port", "ttyS0", "--port", "ttyS0"}, "port 'ttyS0' given twice"},
#ifdef _WIN32
      // A COM name is one port however it is written.
      {{"--port", "com3", "--port", "COM3"}, "--port 'com3' and --port 'COM3' are the same device"},
#endif
      {{"--list-ports", "--port", "ttyS0"}, "--port excludes --list-ports"},
      {{"--list-ports", "--json"}, "--json excludes --list-ports"},
      {{"--verbose"}, "--verbose requires --list-ports"},
      {{"--check-file", "x", "--port", "y"}, "--port excludes --check-file"},
      {{"--check-file", "x", "--file", "y"}, "--file excludes --check-file"},
      {{"--check-file", "a", "b"}, "The following argument was not expected: b"},
      {{"--tune-adapter", "COM5", "--port", "COM5"}, "--port excludes --tune-adapter"},
      {{"--latency", "16"}, "--latency requires --tune-adapter"},
      {{"--tune-adapter", "COM5", "--latency", "0"}, "--latency: Value 0 not in range 1 to 255"},
      {{"--once-per-serial"}, "--once-per-serial requires --station"},
      {{"--port", "p", "--once-per-serial"}, "--once-per-serial requires --station"},
      {{"--retries", "-1"}, "--retries: Value -1 not in range 0 to 10"},
      {{"--retries", "11"}, "--retries: Value 11 not in range 0 to 10"},
      {{"--retries", "x"}, "--retries: Value x not in range 0 to 10"},
      {{"--list-ports", "--retries", "1"}, "--retries excludes --list-ports"},
      // A line's releases
      {{"--station", "--line", "l", "--file", "F.DAT", "--results", "postgresql://db/x"},
       "--file excludes --line"},
      {{"--station", "--line", "l", "--expect-sha256", std::string(64, 'a'), "--results",
        "postgresql://db/x"},
       "--expect-sha256 excludes --line"},
      {{"--station", "--line", "l"},
       "--line and --withdraw need --results with the record server's postgresql:// URI"},
      {{"--station", "--line", "l", "--results", "line.sqlite"},
       "--line and --withdraw need --results with the record server's postgresql:// URI"},
      {{"--station", "--line", "../etc", "--results", "postgresql://db/x"},
       "--line '../etc': a line's name is 1 to 64 letters, digits, '.', '_' or '-', not "
       "starting with '.'"},
      {{"--line", "l", "--results", "postgresql://db/x"},
       "--line needs --station, --publish or --releases"},
      {{"--publish", "F.DAT", "--results", "postgresql://db/x"}, "--publish requires --line"},
      {{"--publish", "F.DAT", "--line", "l"}, "--publish requires --results"},
      {{"--releases", "--line", "l", "--station", "--results", "postgresql://db/x"},
       "--station excludes --releases"},
      {{"--withdraw", "0", "--results", "postgresql://db/x"},
       "--withdraw: Value 0 not in range 1 to 9223372036854775807"},
      {{"--withdraw", "3", "--line", "l", "--results", "postgresql://db/x"},
       "--line excludes --withdraw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto parsed = Parse(c.args);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.status, 2);
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, "tarnock-cli: " + c.message + "\nTry 'tarnock-cli --help'.\n");
  }
}

TEST(OptionsTest, HelpAndVersionPrintAndEndWith0) {
  for (const char* arg : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(arg);
    const auto parsed = Parse({arg});
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.err, "");
  }
  EXPECT_EQ(Parse({"--version"}).out, std::string("tarnock-cli ") + tarnock::Version() + "\n");
}

// The exit statuses listed are those a run and --check-file can end with, from the run's table,
// and the console's own, one line per row of its table, in order.
TEST(OptionsTest, HelpListsTheStatusesARunCanEndWith) {
  const std::string help = Parse({"--help"}).out;
  EXPECT_NE(help.find("\n  1, 200-211\n           the run's result code"), std::string::npos)
      << help;
  EXPECT_EQ(help.find("100-113"), std::string::npos);
  EXPECT_NE(help.find("--check-file ends with the load's code (0, 200-202, 211, 3)."),
            std::string::npos);

  const struct {
    int status;  // -1: the run's result codes
    const char* line;
  } lines[] = {
      {0, "  0        the flash was successful"},
      {-1, "  1, 200-211\n           the run's result code, shown in its closing message"},
      {2, "  2        usage error"},
      {3, "  3        a text of the flash file or of a device reply was no number"},
      {4, "  4        a run could not be recorded (--results)"},
      {5, "  5        --tune-adapter changed nothing: no FTDI adapter, or no rights"},
      {6, "  6        --publish, --releases, --withdraw: the record server refused"},
      {130, "  130      interrupted (Ctrl-C); the port was released first"},
  };
  std::string listed = "\nExit status:\n";
  std::vector<int> own;
  for (const auto& l : lines) {
    listed += std::string(l.line) + "\n";
    if (l.status > 0) own.push_back(l.status);
  }
  EXPECT_NE(help.find(listed), std::string::npos) << help;
  std::vector<int> rows;
  for (const auto& row : tarnock::kExitStatuses) rows.push_back(row.status);
  EXPECT_EQ(rows, own);
  EXPECT_EQ(
      (std::vector<int>{tarnock::kUsageError, tarnock::kConversionError, tarnock::kNotRecorded,
                        tarnock::kNotTuned, tarnock::kNoServer, tarnock::kInterrupted}),
      own);
}

}  // namespace
