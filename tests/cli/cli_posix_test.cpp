// tarnock-cli where POSIX alone can show it: pseudo-terminals as its terminal and its ports,
// announced simulator links in its port list, holders of a port, SIGINT; and the rig that runs it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ENUM/sysfs_ports.h"
#include "cli/list_ports.h"
#include "cli_test.h"
#include "support/holding_process.h"
#include "support/other_user.h"
#include "support/planted_lock.h"
#include "support/real_rig.h"

namespace {

namespace fs = std::filesystem;
using tarnock::test::CliProcess;
using tarnock::test::DevsimProcess;
using tarnock::test::FlashFile;
using tarnock::test::GiveAway;
using tarnock::test::HoldingProcess;
using tarnock::test::kNoFile;
using tarnock::test::LockName;
using tarnock::test::OtherUid;
using tarnock::test::RunCli;

class CliPosixTest : public tarnock::test::CliTest {
 protected:
  CliPosixTest() {
    // No simulator of this machine may slip into the port list.
    fs::create_directory(cwd.path() / "announce");
    fs::permissions(cwd.path() / "announce", fs::perms::owner_all);
    setenv("TARNOCK_DEVSIM_DIR", (cwd.path() / "announce").c_str(), 1);
  }
  ~CliPosixTest() override { unsetenv("TARNOCK_DEVSIM_DIR"); }
};

TEST_F(CliPosixTest, OnATerminalTheStatusLineCarriesAProgressBar) {
  const auto result = RunCli({"--port", "/nonexistent/tty"}, cwd.path(), true);
  EXPECT_EQ(result.status, 200);
  // The gauge stands at 10 of 1000 for the first status; the bar line is ended before the
  // message (the terminal turns its newline into CR LF).
  EXPECT_EQ(result.out, "\r\033[K[                              ]   1% Initialization\r\n");
  EXPECT_EQ(result.err, kNoFile);
}

TEST_F(CliPosixTest, ListPortsPrintsOneNamePerLineInTheWindowsOrder) {
  const fs::path announce = cwd.path() / "announce";
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);  // held by this process, the port would be listed as in use
  fs::create_symlink(name, announce / "sim-b");
  fs::create_symlink(name, announce / "sim-a");
  const struct {
    std::vector<std::string> args;
    std::string description;
  } cases[] = {{{"--list-ports"}, ""},
               {{"--list-ports", "--verbose"}, "  Tarnock device simulator"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    const auto result = RunCli(c.args, cwd.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string a = (announce / "sim-a").string() + c.description + "\n";
    const std::string b = (announce / "sim-b").string() + c.description + "\n";
    const auto at = result.out.find(a + b);
    EXPECT_NE(at, std::string::npos) << result.out;
  }
  close(master);
}

// A running simulator's port is listed under the link it announced, and says what it is.
TEST_F(CliPosixTest, ListPortsVerboseDescribesARunningSimulatorsPort) {
  const fs::path announce = cwd.path() / "announce";
  DevsimProcess sim({});
  ASSERT_FALSE(sim.port().empty());
  ASSERT_FALSE(fs::is_empty(announce));
  const std::string link = fs::directory_iterator(announce)->path().string();
  const auto result = RunCli({"--list-ports", "--verbose"}, cwd.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find(link + "  Tarnock device simulator\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(sim.Stop(), 0);
}

// Linux lowers the timer at each open: --tune-adapter changes nothing and says so, with the
// driver's value (a pseudo-terminal has none).
TEST_F(CliPosixTest, TuneAdapterChangesNothingOnLinux) {
  DevsimProcess sim({});
  ASSERT_FALSE(sim.port().empty());
  const auto result = RunCli({"--tune-adapter", sim.port()}, cwd.path());
  EXPECT_EQ(result.status, 0);
  const std::string tty = fs::canonical(sim.port()).filename().string();
  EXPECT_EQ(result.out,
            "Nothing to change on Linux: tarnock-cli asks the serial driver for low latency each "
            "time it opens a port, which runs an FTDI adapter's timer at 1 ms for the run.\n" +
                tty +
                " shows no latency timer (no USB serial adapter's port, or its driver keeps "
                "none).\n");
  EXPECT_EQ(sim.Stop(), 0);
}

// One simulator's pseudo-terminal under a second name: two --port naming it would have two runs
// fight over one device, so it is a usage error naming both, and no run opens the port.
TEST_F(CliPosixTest, TwoNamesOfOneDeviceAreRefused) {
  DevsimProcess sim({"--frame-log", (cwd.path() / "frames.log").string()});
  const fs::path link = cwd.path() / "meter";
  fs::create_symlink(sim.port(), link);
  const struct {
    std::vector<std::string> args;
    std::string first, second;
  } cases[] = {
      {{"--port", sim.port(), "--port", link.string()}, sim.port(), link.string()},
      {{"--port", "./meter", "--port", "/nonexistent/tty", "--port", sim.port()},
       "./meter",
       sim.port()},
      {{"--station", "--port", link.string(), "--port", sim.port()}, link.string(), sim.port()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto result = RunCli(c.args, cwd.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tarnock-cli: --port '" + c.first + "' and --port '" + c.second +
                              "' are the same device\nTry 'tarnock-cli --help'.\n");
  }
  ASSERT_EQ(sim.Stop(), 0);
  EXPECT_EQ(tarnock::test::ReadFile(cwd.path() / "frames.log"), "");
}

TEST_F(CliPosixTest, ListPortsLeavesOutALinkPlantedByAnotherUser) {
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
class CliPtyTest : public CliPosixTest {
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

// Any user names their processes as they like: a name is shown with its control characters
// escaped, and kept whole in the JSON events.
constexpr const char* kHostileName = "\x1b]0;x\x07\x1b[2J";
constexpr const char* kHostileNameShown = "\\x1b]0;x\\x07\\x1b[2J";
// A plain process name and a hostile one, each as the console shows it.
const struct {
  std::string name, shown;
} kHolderNames[] = {{"sleep", "sleep"}, {kHostileName, kHostileNameShown}};

TEST_F(CliPtyTest, APortHeldByAnotherProgramFailsTheActivationNamingIt) {
  for (const auto& c : kHolderNames) {
    SCOPED_TRACE(c.shown);
    const HoldingProcess holder(name, c.name);
    const std::string pid = " (pid " + std::to_string(holder.pid()) + ")";
    const auto result = RunCli({"--port", name}, cwd.path());
    EXPECT_EQ(result.status, 203);
    EXPECT_EQ(result.err, std::string("Tarnock (00203): Flashloader activation failed. Please "
                                      "try again\nmode 02: port ") +
                              name + " could not be opened at 19200 baud: the port is in use by " +
                              c.shown + pid + "\n");
    const auto json = RunCli({"--port", name, "--json"}, cwd.path());
    EXPECT_NE(json.out.find(nlohmann::json(holder.Named()).dump().substr(1)), std::string::npos)
        << json.out;
  }
}

TEST_F(CliPtyTest, ListPortsVerboseNamesTheProgramsHoldingAPort) {
  const fs::path announce = cwd.path() / "announce";
  fs::create_symlink(name, announce / "sim-held");
  for (const auto& c : kHolderNames) {
    SCOPED_TRACE(c.shown);
    const HoldingProcess holder(name, c.name);
    const auto result = RunCli({"--list-ports", "--verbose"}, cwd.path());
    EXPECT_EQ(result.status, 0);
    const std::string line = (announce / "sim-held").string() +
                             "  Tarnock device simulator  in use by " + c.shown + " (pid " +
                             std::to_string(holder.pid()) + ")";
    EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << result.out;
  }
  // Without --verbose the list holds names only.
  EXPECT_NE(RunCli({"--list-ports"}, cwd.path()).out.find((announce / "sim-held").string() + "\n"),
            std::string::npos);
}

// A lock file is honoured as UUCP locking means it, also for a process of another user; the
// refusal says which file names it, so that a stray one can be found.
TEST_F(CliPtyTest, ALockFileNamingAnotherUsersProcessRefusesThePortNamingTheFile) {
  if (access(tarnock::test::kLockDir, W_OK) != 0) GTEST_SKIP() << "no writable /run/lock";
  const LockName lock(name);
  const HoldingProcess live("/dev/null", "sleep", OtherUid());
  std::ofstream(lock.path()) << tarnock::test::AsciiLock(live.pid());
  ASSERT_TRUE(GiveAway(lock.path()));
  const std::string holder = live.Named() + ", as its lock file " + lock.path() + " says";
  const auto result = RunCli({"--port", name}, cwd.path());
  EXPECT_EQ(result.status, 203);
  EXPECT_NE(
      result.err.find(std::string("mode 02: port ") + name +
                      " could not be opened at 19200 baud: the port is in use by " + holder + "\n"),
      std::string::npos)
      << result.err;
  fs::create_symlink(name, cwd.path() / "announce" / "sim-locked");
  const auto list = RunCli({"--list-ports", "--verbose"}, cwd.path());
  EXPECT_NE(list.out.find("sim-locked  Tarnock device simulator  in use by " + holder + "\n"),
            std::string::npos)
      << list.out;
}

// What another user plants at the lock file's name, and is no lock file, is passed over:
// --list-ports --verbose says so, and leaves it where it is.
TEST_F(CliPtyTest, ListPortsVerboseNamesAFilePassedOverAtTheLockName) {
  if (access(tarnock::test::kLockDir, W_OK) != 0) GTEST_SKIP() << "no writable /run/lock";
  const LockName lock(name);
  fs::create_symlink(name, cwd.path() / "announce" / "sim-planted");
  const HoldingProcess live("/dev/null");
  for (const auto& c : tarnock::test::PlantedFiles(live.pid(), cwd.path())) {
    SCOPED_TRACE(c.why);
    c.plant(lock.path());
    const auto result = RunCli({"--list-ports", "--verbose"}, cwd.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("sim-planted  Tarnock device simulator\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "tarnock-cli: ignored lock file " + lock.path() + ": " + c.why + "\n");
    EXPECT_EQ(fs::symlink_status(lock.path()).type(), c.type);
    fs::remove_all(lock.path());
  }
}

// A USB device reports its product text itself: a device built to harm shows escapes. The
// adapter's latency timer follows where its driver has one.
TEST_F(CliPosixTest, ListPortsVerboseShowsTheControlCharactersOfAProductText) {
  const fs::path sys = cwd.path() / "sys";
  const fs::path usb = sys / "devices/pci0000:00/usb1/1-1";
  fs::create_directories(usb / "1-1:1.0/ttyUSB97");
  fs::create_directories(sys / "class/tty/ttyUSB97");
  fs::create_directory_symlink(usb / "1-1:1.0/ttyUSB97", sys / "class/tty/ttyUSB97/device");
  std::ofstream(usb / "idVendor") << "0403\n";
  std::ofstream(usb / "idProduct") << "6001\n";
  std::ofstream(usb / "product") << "Meter\x1b]0;x\x07\x1b[2J\xC2\x9BJ\n";
  std::ofstream(usb / "1-1:1.0/ttyUSB97/latency_timer") << "16\n";
  const auto source = tarnock::MakeSysfsPortSource(sys, cwd.path() / "announce", cwd.path());
  const auto comm = tarnock::MakeSystemCommApi();
  std::ostringstream out, err;
  tarnock::cli::ListPorts(*source, *comm, true, out, err);
  EXPECT_EQ(
      out.str(),
      "ttyUSB97  Meter\\x1b]0;x\\x07\\x1b[2J\\xc2\\x9bJ, USB 0403:6001  latency timer 16 ms\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace

// The rig itself: a program that leaves a child behind on its output (as Wine leaves its server
// and desktop) is judged when it ends, with all it wrote, not when the child lets go.
TEST(CliProcessRig, FinishEndsWithTheProgramThoughAChildHoldsItsPipes) {
  CliProcess shell("/bin/sh", {"-c", "sleep 600 & echo $!; echo complaint >&2; exit 4"}, ".");
  const tarnock::test::CliResult result = shell.Finish();
  kill(std::stoi(result.out), SIGKILL);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.err, "complaint\n");
}

TEST(CliProcessRig, FinishKillsAProgramStillRunningAtItsLimit) {
  CliProcess shell("/bin/sh", {"-c", "echo begun; exec sleep 600"}, ".");
  const tarnock::test::CliResult result = shell.Finish(100);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.out, "begun\n");
  EXPECT_EQ(result.err, "(killed: still running after 100 ms)\n");
}
