// Runs tried again with --retries in real time against tarnock-devsim: a device that hangs
// once and answers at the next connection is flashed on the second attempt, a refusal by the
// device check is final, and Ctrl-C in the pause between attempts ends the program at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/real_rig.h"
#include "support/scoped_env.h"
#include "support/sqlite_query.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

constexpr int kRunMs = 60000;  // long enough for two runs of the sample file and their pause

// What the record holds of each attempt, in order.
constexpr const char* kAttempts = "SELECT attempt, result, kind FROM runs ORDER BY id";

class RetryTest : public testing::Test {
 protected:
  RetryTest() { FlashFile::Sample().Save(cwd_.path() / "FLASH.DAT"); }
  std::filesystem::path Record() const { return cwd_.path() / "runs.sqlite"; }

  TempCwd cwd_;
};

// Silent after the activation's and the check's version replies, the device fails the features
// query (210); closing the port wakes it, and the second attempt flashes it whole.
TEST_F(RetryTest, ADeviceThatHangsOnceIsFlashedOnTheSecondAttempt) {
  DevsimProcess device(
      {"--silent-after", "2", "--wake-on-close", "--dump-app", (cwd_.path() / "app.bin").string()});
  const CliResult result =
      RunCli({"--port", device.port(), "--retries", "1", "--results", "runs.sqlite"}, cwd_.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.err.find("Tarnock (00210): Error while reading flashloader features."),
            std::string::npos)
      << result.err;
  const size_t next = result.out.find("\nAttempt 2 of 2 in 2 s\nInitialization\n");
  ASSERT_NE(next, std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Flash was successful", next), std::string::npos) << result.out;
  ASSERT_EQ(device.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd_.path() / "app.bin") == SampleAppMemory());
  const std::vector<std::vector<std::string>> attempts = {{"1", "210", "run"}, {"2", "0", "run"}};
  EXPECT_EQ(Query(Record(), kAttempts), attempts);
}

// Unplugged while it is programmed and back under another name before the next attempt: the
// run ends with the lost port and no step after it, and the next attempt follows the device by
// its USB serial number and flashes it whole.
TEST_F(RetryTest, ADeviceBackUnderAnotherNameIsFollowedByItsSerialNumber) {
  const std::filesystem::path announce = MakeTempDir("tarnock-announce");
  const ScopedEnv announceHere("TARNOCK_DEVSIM_DIR", announce.c_str());
  auto first = std::make_unique<DevsimProcess>(std::vector<std::string>{"--usb-serial", "F0110W"});
  CliProcess cli({"--port", first->port(), "--retries", "1", "--results", "runs.sqlite"},
                 cwd_.path());
  ASSERT_TRUE(cli.WaitForOutput("Application: WRITE", kRunMs));
  // Plugged in again while the old port is still held: it gets another name.
  DevsimProcess second(
      {"--usb-serial", "F0110W", "--dump-app", (cwd_.path() / "app.bin").string()});
  const std::string lost = first->port();
  first->Stop();  // the line hangs up, as when the adapter is pulled
  const CliResult result = cli.Finish(kRunMs);
  std::filesystem::remove_all(announce);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.err.find("Tarnock (00001): Error while flashprocess\nPlease try again!\nthe "
                            "port " +
                            lost + " was lost during the run: unplugged?\n"),
            std::string::npos)
      << result.err;
  const std::string listed =
      (announce /
       ("devsim-pts" + std::filesystem::path(second.port()).filename().string() + "@F0110W"))
          .string();
  const size_t next = result.out.find("Attempt 2 of 2 in 2 s\nThe device returned as " + listed +
                                      " (same USB serial number F0110W)\nInitialization\n");
  ASSERT_NE(next, std::string::npos) << result.out;
  // Nothing of the lost attempt's end was shown: its last step is one of programming the
  // application, whose end ("Flash: Done", "Check...", "Done") never came.
  const size_t before = result.out.rfind('\n', next - 2);  // the line before next's
  EXPECT_EQ(result.out.compare(before + 1, 13, "Application: "), 0) << result.out;
  EXPECT_EQ(result.out.substr(0, next).find("Flash: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Flash was successful", next), std::string::npos) << result.out;
  ASSERT_EQ(second.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd_.path() / "app.bin") == SampleAppMemory());
  const std::vector<std::vector<std::string>> attempts = {{"1", "1", "run"}, {"2", "0", "run"}};
  EXPECT_EQ(Query(Record(), kAttempts), attempts);
}

// A device the check refuses is refused again on every attempt: one attempt, one row. Every
// JSON event carries the schema's version as its first field.
TEST_F(RetryTest, ARefusalByTheDeviceCheckIsNotTriedAgain) {
  DevsimProcess device({"--product", "99"});
  const CliResult result =
      RunCli({"--port", device.port(), "--retries", "2", "--results", "runs.sqlite", "--json"},
             cwd_.path());
  EXPECT_EQ(result.status, 206) << result.out << result.err;
  std::istringstream lines(result.out);
  std::vector<std::string> events;
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::ordered_json::parse(line);
    ASSERT_FALSE(event.empty()) << line;
    EXPECT_EQ(event.begin().key(), "schema") << line;
    EXPECT_EQ(event.at("schema"), 1) << line;
    events.push_back(event.at("event"));
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::count(events.begin(), events.end(), "attempt"), 0) << result.out;
  EXPECT_EQ(std::count(events.begin(), events.end(), "result"), 1) << result.out;
  EXPECT_EQ(events.back(), "result");
  const std::vector<std::vector<std::string>> attempts = {{"1", "206", "run"}};
  EXPECT_EQ(Query(Record(), kAttempts), attempts);
}

// Ctrl-C while the program waits to try again: it ends in the pause, with 130, and no attempt
// starts after it.
TEST_F(RetryTest, CtrlCInThePauseEndsAtOnce) {
  DevsimProcess device({"--silent-after", "2"});
  CliProcess cli({"--port", device.port(), "--retries", "3", "--results", "runs.sqlite", "--json"},
                 cwd_.path());
  ASSERT_TRUE(cli.WaitForOutput("\"event\":\"attempt\",\"attempt\":2,\"attempts\":4,\"pause_s\":2",
                                kRunMs));
  cli.Signal(SIGINT);
  const CliResult result = cli.Finish(kRunMs);  // the limit only guards against a hang
  EXPECT_EQ(result.status, 130) << result.out << result.err;
  EXPECT_NE(result.out.find("\"text\":[\"Interrupted before attempt 2 of 4.\"]"), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("Initialization", result.out.find("\"event\":\"attempt\"")),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.rfind("\"event\":\"result\",\"status\":130}\n"), std::string::npos)
      << result.out;
  const std::vector<std::vector<std::string>> attempts = {{"1", "210", "run"}};
  EXPECT_EQ(Query(Record(), kAttempts), attempts);
}

}  // namespace
}  // namespace tarnock::test
