// tarnock-cli as a user meets it: real processes in temp folders, pseudo-terminals as ports.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/holding_process.h"
#include "support/other_user.h"

namespace {

namespace fs = std::filesystem;
using tarnock::test::CliProcess;
using tarnock::test::FlashFile;
using tarnock::test::GiveAway;
using tarnock::test::HoldingProcess;
using tarnock::test::OtherUid;
using tarnock::test::RunCli;

constexpr const char* kNoFile = "Tarnock (00200): Error while open file: flash.dat\n";
constexpr const char* kBadHeader = "Tarnock (00201): Error in header of file: flash.dat\n";

class CliTest : public testing::Test {
 protected:
  CliTest() {
    // No simulator of this machine may slip into the port list.
    fs::create_directory(cwd.path() / "announce");
    fs::permissions(cwd.path() / "announce", fs::perms::owner_all);
    setenv("TARNOCK_DEVSIM_DIR", (cwd.path() / "announce").c_str(), 1);
  }
  ~CliTest() override { unsetenv("TARNOCK_DEVSIM_DIR"); }

  tarnock::test::TempCwd cwd;
};

TEST_F(CliTest, WithoutFlashFileTheRunEndsWith200) {
  const std::vector<std::vector<std::string>> argsCases = {{}, {"--port", "/nonexistent/tty"}};
  for (const auto& args : argsCases) {
    SCOPED_TRACE(args.empty() ? "default port" : args[1]);
    const auto result = RunCli(args, cwd.path());
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.out, "Initialization\n");
    EXPECT_EQ(result.err, kNoFile);
  }
}

TEST_F(CliTest, OnATerminalTheStatusLineCarriesAProgressBar) {
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path(), true);
  EXPECT_EQ(result.status, 200);
  // The gauge stands at 10 of 1000 for the first status; the bar line is ended before the
  // message (the terminal turns its newline into CR LF).
  EXPECT_EQ(result.out, "\r\033[K[                              ]   1% Initialization\r\n");
  EXPECT_EQ(result.err, kNoFile);
}

TEST_F(CliTest, FlashFileWithoutDateEndsWith201) {
  fs::create_directory(cwd.path() / "sub");
  const FlashFile broken = FlashFile::Example().Remove("Flash", "Date");
  broken.Save(cwd.path() / "FLASH.DAT");
  broken.Save(cwd.path() / "sub" / "other.dat");
  const std::vector<std::vector<std::string>> argsCases = {
      {"--port", "/nonexistent/tty"},
      {"--port", "/nonexistent/tty", "--file", "sub/other.dat"},
  };
  for (const auto& args : argsCases) {
    SCOPED_TRACE(args.back());
    const auto result = RunCli(args, cwd.path());
    EXPECT_EQ(result.status, 201);
    EXPECT_EQ(result.out, "Initialization\n");
    EXPECT_EQ(result.err, kBadHeader);
  }
}

TEST_F(CliTest, PrintsEveryStatusThenTheMessageAndItsDetailLines) {
  FlashFile::Example().Set("Device", "EnableModes", "02").Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path());
  EXPECT_EQ(result.status, 203);
  EXPECT_EQ(result.out,
            "Initialization\n"
            "Project: Demo Meter 1.2\n"
            "Flashloader enable:\n"
            "Flashloader enable: [02] Port open\n"
            "Flashloader enable: Done\n");
  const std::string message = "Tarnock (00203): Flashloader activation failed. Please try again\n";
  ASSERT_EQ(result.err.rfind(message, 0), 0u) << result.err;
  // One detail line per enable mode tried, saying how it ended.
  const std::string detail = result.err.substr(message.size());
  EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), 1) << detail;
  EXPECT_NE(detail.find("/nonexistent/tty"), std::string::npos) << detail;
}

TEST_F(CliTest, FileOptionReplacesTheDefaultFile) {
  FlashFile::Example().Remove("Flash", "Date").Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty", "--file", "missing.dat"}, cwd.path());
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.err, kNoFile);
}

TEST_F(CliTest, TextThatIsNoNumberEndsWith3AndItsMessage) {
  FlashFile::Example().Set("Area01", "00001", "02G0 01 02").Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path());
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "'$02G0' is not a valid integer value\n");
}

TEST_F(CliTest, SeveralPortsRunSideBySideWithPrefixedLines) {
  const auto result = RunCli({"--port", "/nonexistent/a", "--port", "/nonexistent/b"}, cwd.path());
  EXPECT_EQ(result.status, 200);
  for (const std::string port : {"/nonexistent/a", "/nonexistent/b"}) {
    EXPECT_NE(result.out.find("[" + port + "] Initialization\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("[" + port + "] " + kNoFile), std::string::npos) << result.err;
  }
  EXPECT_EQ(result.out.size(), 2 * std::string("[/nonexistent/a] Initialization\n").size());
}

TEST_F(CliTest, BothProgramsEndUsageErrorsWith2AndSayWhy) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"tarnock-cli", {"--bogus"}, "The following argument was not expected: --bogus"},
      {"tarnock-cli",
       {"--trace", "no/such/folder/trace.txt"},
       "cannot write the trace file 'no/such/folder/trace.txt'\n"},
      {"tarnock-devsim", {"--bogus"}, "The following argument was not expected: --bogus"},
      {"tarnock-devsim", {"--baud", "fast"}, "--baud: bad value 'fast'"},
      {"tarnock-devsim", {"--entry", "usb"}, "--entry: bad value 'usb'"},
      {"tarnock-devsim", {"--features", "01"}, "--features: bad value '01'"},
      {"tarnock-devsim", {"--split"}, "--split: 1 required N missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto result = tarnock::test::RunProgram(c.program, c.args, cwd.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    const std::string prefix = std::string(c.program) + ": " + c.message;
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
  }
}

TEST_F(CliTest, BothProgramsHelpWithExitStatusesAndExamplesAndTellTheirVersion) {
  const struct {
    const char* program;
    std::vector<std::string> texts;
  } cases[] = {
      {"tarnock-cli",
       {"--port NAME|PATH", "--file PATH", "--list-ports", "--verbose", "--trace FILE", "--json",
        "--check-file [PATH]", "--help", "--version", "4029 ttyUSB0 RX 02 06 03", "130",
        "Exit status:", "Examples:"}},
      {"tarnock-devsim",
       {"--baud N", "--pacing", "--dump-app PATH", "--help", "--version",
        "Exit status:", "Example:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const auto help = tarnock::test::RunProgram(c.program, {"--help"}, cwd.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const std::string& text : c.texts) {
      EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    const auto version = tarnock::test::RunProgram(c.program, {"--version"}, cwd.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(c.program) + " " TARNOCK_VERSION "\n");
  }
}

TEST_F(CliTest, ListPortsPrintsOneNamePerLineInTheWindowsOrder) {
  const fs::path announce = cwd.path() / "announce";
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);  // held by this process, the port would be listed as in use
  fs::create_symlink(name, announce / "sim-b");
  fs::create_symlink(name, announce / "sim-a");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list-ports"}, {"--list-ports", "--verbose"}}) {
    SCOPED_TRACE(args.size());
    const auto result = RunCli(args, cwd.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string a = (announce / "sim-a").string() + "\n";
    const std::string b = (announce / "sim-b").string() + "\n";
    const auto at = result.out.find(a + b);
    EXPECT_NE(at, std::string::npos) << result.out;
  }
  close(master);
}

TEST_F(CliTest, ListPortsLeavesOutALinkPlantedByAnotherUser) {
  // Another user made the simulator folder first, writable by all, and put a link in it.
  const fs::path announce = cwd.path() / "announce";
  fs::create_symlink("/dev/null", announce / "planted");
  ASSERT_TRUE(GiveAway(announce / "planted"));
  fs::permissions(announce, fs::perms::all);
  ASSERT_TRUE(GiveAway(announce));
  const std::string note = "tarnock-cli: ignored folder " + announce.string() +
                           ": it is owned by another user (uid " + std::to_string(OtherUid()) +
                           ")\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {{{"--list-ports"}, ""}, {{"--list-ports", "--verbose"}, note}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const auto result = RunCli(c.args, cwd.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find("planted"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, c.err);
  }
}

// A run against a pseudo-terminal whose device side the test plays: the file asks for
// enable mode 02, so the run opens the port and sends the loader's version query.
class CliPtyTest : public CliTest {
 protected:
  void SetUp() override {
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // Only the run may hold the port: it refuses a port that another process has open.
    close(slave);
    FlashFile::Example().Set("Device", "EnableModes", "02").Save(cwd.path() / "FLASH.DAT");
  }
  void TearDown() override { close(master); }
  // Reads what the run writes to the port: up to 5 s for the first byte, then until
  // `timeoutMs` pass without one. Until the run opens the port, the master side reports a
  // hang-up, which is waited out.
  std::string ReadDevice(int timeoutMs) {
    std::string bytes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      pollfd fd{master, POLLIN, 0};
      const int ready = poll(&fd, 1, bytes.empty() ? 100 : timeoutMs);
      char buffer[256];
      const ssize_t got = ready > 0 ? read(master, buffer, sizeof buffer) : 0;
      if (got > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (!bytes.empty() || std::chrono::steady_clock::now() > until) break;
      if (ready > 0) usleep(10000);
    }
    return bytes;
  }

  int master = -1;
  char name[128] = {};
};

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// The port is given as a link, the way /dev/serial/by-id names a port; the trace names it so.
TEST_F(CliPtyTest, TraceHoldsEveryFrameSentAndEveryByteReceived) {
  const fs::path trace = cwd.path() / "trace.txt";
  fs::create_directories(cwd.path() / "by-id");
  const std::string link = (cwd.path() / "by-id" / "usb-FTDI_FT232R_A9A5ZL3Q-if00-port0").string();
  fs::create_symlink(name, link);
  CliProcess cli({"--port", link, "--trace", trace.string()}, cwd.path());
  const std::string frame = ReadDevice(200);
  ASSERT_FALSE(frame.empty());
  ASSERT_EQ(write(master, "XY", 2), 2);
  // The run keeps polling for a reply; stop it once the two bytes are in the trace.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::string text;
  while (text.find(" RX ") == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::ifstream in(trace);
    text.assign(std::istreambuf_iterator<char>(in), {});
    usleep(10000);
  }
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Finish().status, 130);

  std::istringstream lines(text);
  std::string tx, rx;
  std::getline(lines, tx);
  std::getline(lines, rx);
  std::string hex;
  for (const unsigned char c : frame) {
    char byte[4];
    std::snprintf(byte, sizeof byte, " %02X", c);
    hex += byte;
  }
  const auto txFields = Fields(tx), rxFields = Fields(rx);
  ASSERT_GE(txFields.size(), 4u) << tx;
  ASSERT_EQ(rxFields.size(), 5u) << rx;
  EXPECT_EQ(tx.substr(tx.find(" TX") + 3), hex);
  EXPECT_EQ(txFields[1], link);
  EXPECT_EQ(rx, rxFields[0] + " " + link + " RX 58 59");
  // Four pauses of 500 ms stand before the query: the start, the activation, the port
  // opening and the mode's own wait.
  EXPECT_GE(std::stoul(txFields[0]), 2000u);
  EXPECT_LE(std::stoul(txFields[0]), std::stoul(rxFields[0]));
}

TEST_F(CliPtyTest, CtrlCReleasesThePortAndExitsWith130) {
  CliProcess cli({"--port", name}, cwd.path());
  ASSERT_TRUE(cli.WaitForOutput("Flashloader enable: [02] Get version\n", 5000));
  ASSERT_FALSE(ReadDevice(200).empty());  // the run waits for the reply now
  cli.Signal(SIGINT);
  const auto result = cli.Finish();
  EXPECT_EQ(result.status, 130);
  EXPECT_EQ(result.err, "Interrupted; the port is released.\n");
}

TEST_F(CliPtyTest, APortHeldByAnotherProgramFailsTheActivationNamingIt) {
  const HoldingProcess holder(name);
  const auto result = RunCli({"--port", name}, cwd.path());
  EXPECT_EQ(result.status, 203);
  EXPECT_EQ(result.err, std::string("Tarnock (00203): Flashloader activation failed. Please try "
                                    "again\nmode 02: port ") +
                            name + " could not be opened at 19200 baud: the port is in use by " +
                            holder.Named() + "\n");
}

TEST_F(CliPtyTest, ListPortsVerboseNamesTheProgramsHoldingAPort) {
  const fs::path announce = cwd.path() / "announce";
  fs::create_symlink(name, announce / "sim-held");
  const HoldingProcess holder(name);
  const auto result = RunCli({"--list-ports", "--verbose"}, cwd.path());
  EXPECT_EQ(result.status, 0);
  const std::string line = (announce / "sim-held").string() + "  in use by " + holder.Named();
  EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << result.out;
  // Without --verbose the list holds names only.
  EXPECT_NE(RunCli({"--list-ports"}, cwd.path()).out.find((announce / "sim-held").string() + "\n"),
            std::string::npos);
}

}  // namespace

namespace {

class CheckFileTest : public CliTest {};

TEST_F(CheckFileTest, DescribesTheSampleFileAndItsExpectedRunTime) {
  tarnock::test::FlashFile::Sample().Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--check-file"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string head =
      "File: FLASH.DAT\n"
      "Project: Demo Meter 1.2\n"
      "Date: 2021-03-01\n"
      "Generator: Romsmith Version 2\n"
      "Requires: loader 3, product 1234, variant 1, software 1\n"
      "Erase page size: 512 bytes\n"
      "Enable modes:\n"
      "  05  direct, 115200 baud\n"
      "Areas:\n"
      "  1  1000-127F  40 lines, 640 bytes\n"
      "  2  0400-05FF  32 lines, 512 bytes, critical\n"
      "External flash: 40 lines, page size 4096 bytes\n"
      "  00010000-0001027F  40 lines, 640 bytes\n"
      "A run would refuse:\n"
      "  nothing\n"
      "Expected run time (a device that fits the file, loader 3 with every feature):\n"
      "  05  115200 baud  ";
  ASSERT_EQ(result.out.rfind(head, 0), 0u) << result.out;
  // The run's own waits with mode 05 come to 9.4 s for this file; the line adds its time.
  EXPECT_EQ(result.out.substr(head.size()), "9.6 s (waits 9.4 s, line time 0.2 s)\n");
}

TEST_F(CheckFileTest, SaysWhatARunWouldRefuseThroughEachListedMode) {
  using tarnock::test::FlashFile;
  const struct {
    FlashFile file;
    std::string refusal;
  } cases[] = {
      {FlashFile::Sample().Set("Flash", "Require_Flash", "4"),
       "  through mode 05: Tarnock (00205): Device flashloader does not match. Please contact "
       "your dealer!\n"},
      {FlashFile::Sample().Set("Device", "ErasePageSize", "0"),
       "  through mode 05: Tarnock (00001): Error while flashprocess Please try again!\n"},
      {FlashFile::Sample().Set("Device", "EnableModes", "08"),
       "  through mode 08: Tarnock (00203): Flashloader activation failed. Please try again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    c.file.Save(cwd.path() / "FLASH.DAT");
    const auto result = RunCli({"--check-file", "FLASH.DAT"}, cwd.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("A run would refuse:\n" + c.refusal), std::string::npos)
        << result.out;
  }
}

TEST_F(CheckFileTest, EndsWithTheLoadsCodeAndItsMessage) {
  using tarnock::test::FlashFile;
  FlashFile::Example().Remove("Flash", "Date").Save(cwd.path() / "nodate.dat");
  FlashFile::Example().Remove("Area01", "00002").Save(cwd.path() / "noline.dat");
  FlashFile::Example().Set("Area01", "00001", "02G0 01 02").Save(cwd.path() / "nonumber.dat");
  const struct {
    const char* file;
    int status;
    std::string message;
  } cases[] = {
      {"missing.dat", 200, kNoFile},
      {"nodate.dat", 201, kBadHeader},
      {"noline.dat", 202, "Tarnock (00202): Error while reading file: flash.dat\n"},
      {"nonumber.dat", 3, "'$02G0' is not a valid integer value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto result = RunCli({"--check-file", c.file}, cwd.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
    const auto json = RunCli({"--check-file", c.file, "--json"}, cwd.path());
    EXPECT_EQ(json.status, c.status);
    EXPECT_EQ(json.err, "");
    const auto object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object.at("status"), c.status);
    EXPECT_EQ(object.at("error").get<std::string>() + "\n", c.message);
  }
}

TEST_F(CheckFileTest, JsonIsOneObject) {
  tarnock::test::FlashFile::Sample()
      .Set("Device", "EnableModes", "02 05")
      .Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--check-file", "--json"}, cwd.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
  const auto file = nlohmann::json::parse(result.out);
  EXPECT_EQ(file.at("status"), 0);
  EXPECT_EQ(file.at("project"), "Demo Meter 1.2");
  ASSERT_EQ(file.at("enable_modes").size(), 2u);
  const auto& first = file.at("enable_modes").at(0);
  EXPECT_EQ(first.at("mode"), "02");
  EXPECT_EQ(first.at("baud"), 19200);
  EXPECT_EQ(first.at("refused"), false);
  // Mode 05 is reached only after mode 02 waited out its reply time.
  EXPECT_GT(file.at("enable_modes").at(1).at("expected_s").get<double>(),
            first.at("expected_s").get<double>());
  EXPECT_EQ(file.at("areas").at(1).at("critical"), true);
  EXPECT_EQ(file.at("external").at("ranges").at(0).at("last"), "0001027F");
}

}  // namespace
