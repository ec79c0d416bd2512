// Whole runs in real time over a pseudo-terminal against the simulator: what a user meets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fSyncSer32/fSyncSer32.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/planted_lock.h"
#include "support/real_rig.h"

namespace tarnock::test {
namespace {

// tarnock-cli flashes the sample file into a fresh simulator, byte for byte; `before` gets
// the simulator's port before the run starts.
void ExpectCliFlashesTheSample(const std::function<void(const std::string&)>& before) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--dump-app", (cwd.path() / "app.bin").string(), "--dump-ext",
                        (cwd.path() / "ext.bin").string()});
  before(devsim.port());
  const CliResult result = RunCli({"--port", devsim.port()}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Flash was successful"), std::string::npos) << result.out;
  ASSERT_EQ(devsim.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
  EXPECT_TRUE(ReadFile(cwd.path() / "ext.bin") == SampleExtFlash()) << "external flash";
}

TEST(EndToEnd, CliFlashesTheSimulatorByteForByte) {
  ExpectCliFlashesTheSample([](const std::string&) {});
}

// Another user planted a named pipe at the port's lock file name in /run/lock, where every
// user can write: read as a lock file it would block the run for ever.
TEST(EndToEnd, CliFlashesTheSimulatorPastANamedPipeAtTheLockName) {
  if (access(kLockDir, W_OK) != 0) GTEST_SKIP() << "no writable " << kLockDir;
  std::unique_ptr<LockName> lock;
  ExpectCliFlashesTheSample([&](const std::string& port) {
    lock = std::make_unique<LockName>(port);
    ASSERT_EQ(mkfifo(lock->path().c_str(), 0666), 0);
  });
  EXPECT_EQ(std::filesystem::symlink_status(lock->path()).type(), std::filesystem::file_type::fifo);
}

// Both runs load the one flash file at the same moment; lines no key asks for make the load
// long enough that the two loads overlap.
TEST(EndToEnd, CliFlashesTwoSimulatorsAtOnce) {
  TempCwd cwd;
  {
    std::ofstream file("FLASH.DAT", std::ios::binary);
    for (int n = 0; n < 200000; ++n) file << "(Notes, " << n << ") = \"\"\r\n";
    file << FlashFile::Sample().Text();
  }
  DevsimProcess first({"--dump-app", (cwd.path() / "app1.bin").string()});
  DevsimProcess second({"--dump-app", (cwd.path() / "app2.bin").string()});
  const CliResult result = RunCli({"--port", first.port(), "--port", second.port()}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  for (const std::string& port : {first.port(), second.port()}) {
    EXPECT_NE(result.out.find("[" + port + "] Flash was successful"), std::string::npos)
        << result.out;
  }
  ASSERT_EQ(first.Stop(), 0);
  ASSERT_EQ(second.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app1.bin") == SampleAppMemory());
  EXPECT_TRUE(ReadFile(cwd.path() / "app2.bin") == SampleAppMemory());
}

// Two devices, one of another product: every stdout line is one JSON object, each port's
// events come in run order and end with its result, which is the exit status it stands for.
TEST(EndToEnd, CliJsonEventsOfTwoPortsParseLineByLine) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess good({"--dump-app", (cwd.path() / "app.bin").string()});
  DevsimProcess other({"--product", "99"});
  const CliResult result =
      RunCli({"--json", "--port", good.port(), "--port", other.port()}, cwd.path());
  EXPECT_EQ(result.status, 206) << result.out << result.err;
  EXPECT_EQ(result.err, "");

  std::map<std::string, std::vector<nlohmann::json>> events;
  std::istringstream lines(result.out);
  long lastMs = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);  // throws on a line that is no object
    ASSERT_TRUE(event.is_object()) << line;
    EXPECT_GE(event.at("ms").get<long>(), lastMs) << line;
    lastMs = event.at("ms").get<long>();
    events[event.at("port").get<std::string>()].push_back(event);
  }
  ASSERT_EQ(events.size(), 2u) << result.out;
  const struct {
    std::string port;
    int status;
    std::string kind, text, product;
  } expected[] = {
      {good.port(), 0, "information", "Flash was successful", "1234"},
      {other.port(), 206, "error", "Tarnock (00206): This flashfile does not support your device.",
       "0099"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.port);
    const auto& run = events[e.port];
    ASSERT_GE(run.size(), 4u);
    EXPECT_EQ(run[0].at("event"), "status");
    EXPECT_EQ(run[0].at("text"), "Initialization");
    EXPECT_EQ(run[0].at("gauge"), 10);
    EXPECT_EQ(run[0].at("percent"), 1);
    EXPECT_EQ(run[1].at("event"), "project");
    EXPECT_EQ(run[1].at("name"), "Demo Meter 1.2");
    const auto& message = run[run.size() - 2];
    EXPECT_EQ(message.at("event"), "message");
    EXPECT_EQ(message.at("kind"), e.kind);
    EXPECT_EQ(message.at("text").at(0), e.text);
    EXPECT_EQ(run.back().at("event"), "result");
    EXPECT_EQ(run.back().at("status"), e.status);
    int lastPercent = 0;
    int devices = 0;
    for (const auto& event : run) {
      const std::string kind = event.at("event");
      EXPECT_TRUE(kind == "status" || kind == "progress" || kind == "project" || kind == "device" ||
                  kind == "message" || kind == "result")
          << kind;
      if (kind == "progress") lastPercent = event.at("percent");
      if (kind == "device") {
        ++devices;
        // The version reply's fields as the device sent them, also for a device refused.
        EXPECT_EQ(event.at("loader"), "03");
        EXPECT_EQ(event.at("product"), e.product);
        EXPECT_EQ(event.at("variant"), "01");
        EXPECT_EQ(event.at("software"), "01");
      }
    }
    EXPECT_EQ(devices, 1);
    // The gauge reaches its end only when programming went through.
    EXPECT_EQ(lastPercent == 100, e.status == 0);
  }
  EXPECT_EQ(events[good.port()][events[good.port()].size() - 3].at("text"), "Done");
  ASSERT_EQ(good.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory());
}

// From the loader's answer on, the status and progress events say how long the run has left,
// as soon as the estimate is made; none does before the answer, nor any other event.
TEST(EndToEnd, CliJsonEventsCarryTheTimeLeftFromTheLoadersAnswerOn) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({});
  const CliResult result = RunCli({"--json", "--port", devsim.port()}, cwd.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  bool answered = false;  // the first status after the answer has been seen
  int withLeft = 0;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);
    const std::string kind = event.at("event");
    if (kind == "status" && event.at("text") == "Flashloader enable: Done") answered = true;
    if (!answered || (kind != "status" && kind != "progress")) {
      EXPECT_FALSE(event.contains("left_s")) << line;
    } else if (event.contains("left_s")) {
      ++withLeft;
      EXPECT_GE(event.at("left_s").get<int>(), 0) << line;
    }
  }
  EXPECT_TRUE(answered);
  EXPECT_GT(withLeft, 0) << result.out;
}

// On a terminal, two ports share one line each, redrawn in place; the closing messages
// follow in the order the ports were given.
TEST(EndToEnd, CliDrawsOneLinePerPortOnATerminal) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess first({"--dump-app", (cwd.path() / "app.bin").string()});
  DevsimProcess second({"--product", "99"});
  const CliResult result =
      RunCli({"--port", first.port(), "--port", second.port()}, cwd.path(), true);
  EXPECT_EQ(result.status, 206) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  const std::string closing = "[" + first.port() + "] Project: Demo Meter 1.2\r\n[" + first.port() +
                              "] Flash was successful\r\n[" + second.port() +
                              "] Project: Demo Meter 1.2\r\n[" + second.port() +
                              "] Tarnock (00206): This flashfile does not support your device.\r\n";
  ASSERT_GE(result.out.size(), closing.size());
  EXPECT_EQ(result.out.substr(result.out.find("[" + first.port() + "] Project")).rfind(closing, 0),
            0u)
      << result.out;
  // The block of two lines is drawn once, then each port's line is redrawn where it stands.
  EXPECT_NE(result.out.find("\033[2A\r\033[K" + first.port()), std::string::npos);
  EXPECT_NE(result.out.find("\033[1A\r\033[K" + second.port()), std::string::npos);
  const std::string done = first.port() +
                           std::string(second.port().size() - first.port().size(), ' ') +
                           "  [##############################] 100% Done";
  EXPECT_NE(result.out.find(done), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("\nInitialization"), std::string::npos);
  ASSERT_EQ(first.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory());
}

TEST(EndToEnd, UnpluggedDeviceEndsTheRunWithItsMessage) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--unplug-after", "20"});
  const CliResult result = RunCli({"--port", devsim.port()}, cwd.path());
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::string all = result.out + result.err;
  EXPECT_NE(all.find("Tarnock (00001): Error while flashprocess"), std::string::npos) << all;
}

TEST(EndToEnd, UnpluggedDeviceLeavesThePortReleased) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--unplug-after", "20"});
  RealWindow window(devsim.port());
  window.form->COMM_FlashProcess();
  EXPECT_EQ(window.form->Outcome().code, 1);
  EXPECT_FALSE(window.form->Serial->Active());
  EXPECT_TRUE(window.form->pClose->Visible());
}

TEST(EndToEnd, SimulatorKilledDuringAReplyWaitEndsTheRunWithTheLostPort) {
  // Silent after the activation's and the check's version replies: the features query waits.
  const LostPortRun run = KillAfterFrames(2, 200, true);
  EXPECT_EQ(run.result, 210);
  EXPECT_EQ(run.box,
            "Tarnock (00210): Error while reading flashloader features.\r\nPlease try again.");
  EXPECT_EQ(run.detail, "the port " + run.port + " was lost during the run: unplugged?\n");
}

TEST(EndToEnd, LoaderComesUpInMode05) {
  DevsimProcess devsim({});
  RealWindow window(devsim.port());
  window.form->FlashData.EnableModes = "05";
  EXPECT_EQ(window.form->COMM_DO_EnterFlashMode(), 0);
  EXPECT_TRUE(window.form->Serial->Active());
  EXPECT_EQ(window.form->Outcome().activationLog,
            std::vector<std::string>{"mode 05: the loader answered at 115200 baud"});
}

TEST(EndToEnd, AdapterTooOldIsNamedByTheCli) {
  TempCwd cwd;
  FlashFile::Sample()
      .Set("Device", "EnableModes", "01")
      .Set("Flash", "Require_Software", "12")
      .Save("FLASH.DAT");
  DevsimProcess devsim(
      {"--entry", "bt", "--adapter-baud", "19200", "--baud", "19200", "--adapter-version", "3"});
  const CliResult result = RunCli({"--port", devsim.port()}, cwd.path());
  EXPECT_EQ(result.status, 204) << result.out << result.err;
  const std::string all = result.out + result.err;
  EXPECT_NE(all.find("Tarnock (00204): Device does not support this flash file."),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("mode 01: BT adapter version 3 is older than the required 12"),
            std::string::npos)
      << all;
}

}  // namespace
}  // namespace tarnock::test
