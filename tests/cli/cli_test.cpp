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

TEST_F(CliTest, UnsafeFileEndsWith202AndNamesItsProblem) {
  FlashFile::Example()
      .Set("Area02", "00001", "0010 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF")
      .Save(cwd.path() / "FLASH.DAT");
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path());
  EXPECT_EQ(result.status, 202);
  EXPECT_EQ(result.out, "Initialization\n");
  EXPECT_EQ(result.err,
            "Tarnock (00202): Error while reading file: flash.dat\n"
            "area 2 is critical, but its first line 0x0010 does not start an erase page of 512 "
            "bytes\n");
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

TEST_F(CliTest, UsageErrorsExitWith2AndSayWhy) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-p"}, "unknown option '-p'"},
      {{"FLASH.DAT"}, "unexpected argument 'FLASH.DAT'"},
      {{"--port"}, "option '--port' needs a value"},
      {{"--port="}, "option '--port' needs a value"},
      {{"--file"}, "option '--file' needs a value"},
      {{"--trace", ""}, "option '--trace' needs a value"},
      {{"--file", "a", "--file=b"}, "option '--file' given twice"},
      {{"--port", "ttyS0", "--port", "ttyS0"}, "port 'ttyS0' given twice"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--list-ports", "--port", "ttyS0"},
       "--list-ports cannot be combined with --port, --file or --trace"},
      {{"--trace", "no/such/folder/trace.txt"},
       "cannot write the trace file 'no/such/folder/trace.txt'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto result = RunCli(c.args, cwd.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("tarnock-cli: " + c.message + "\n", 0), 0u) << result.err;
  }
}

TEST_F(CliTest, HelpNamesEveryOptionTheTraceFormatAndTheExitStatuses) {
  const auto result = RunCli({"--help"}, cwd.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (const char* text : {"--port NAME|PATH", "--file PATH", "--list-ports", "--verbose",
                           "--trace FILE", "--help", "4029 ttyUSB0 RX 02 06 03", "130"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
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

TEST_F(CliPtyTest, TraceHoldsEveryFrameSentAndEveryByteReceived) {
  const fs::path trace = cwd.path() / "trace.txt";
  CliProcess cli({"--port", name, "--trace", trace.string()}, cwd.path());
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
  EXPECT_EQ(txFields[1], name);
  EXPECT_EQ(rx, rxFields[0] + " " + name + " RX 58 59");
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
