// A lost port ends the run at once, in real time on a pseudo-terminal: the simulated device
// serves the master side, and the line is hung up (the master closed, so that the port's
// reads fail and poll reports the hang-up, as when an adapter is unplugged) the moment the run
// shows a given step. Nothing after that step is shown, the port is released with its lock,
// and the closing message names the lost port with the code of the stage that lost it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ENUM/port_source.h"
#include "devsim/device.h"
#include "devsim/pty_server.h"
#include "fDateTime/fDateTime.h"
#include "fSyncSer32/comm_api.h"
#include "fSyncSer32/fSyncSer32.h"
#include "image/results.h"
#include "run/run.h"
#include "support/flash_file.h"

namespace tarnock::test {
namespace {

// The steps a run of the sample file shows, in order, as far as these cases reach.
const std::vector<std::string> kSteps = {
    "Initialization",
    "Flashloader enable:",
    "Flashloader enable: [05] Port open",
    "Flashloader enable: [05] Wait...",
    "Flashloader enable: [05] Get version",
    "Flashloader enable: Done",
    "Software check:",
    "Software check: Get Version",
    "Software check: Get Features",
    "Software check: Done",
    "Prepare...",
    "Application: ERASE",
    "Application: WRITE (SBB)",
};

struct LostCase {
  const char* name;
  const char* cutAt;  // the step at which the line is hung up
  uint16_t code;
  const char* modeLine;  // the activation's line for the mode, "" when it is not shown
};

// Each cut is followed by a pause but the last, which a frame follows at once: the pause
// notices the hang-up, or the frame's write does.
const LostCase kCases[] = {
    {"activation", "Flashloader enable: [05] Wait...", kActivationFailed,
     "mode 05: the port was lost\n"},
    {"check_version", "Software check: Get Version", kVersionQueryFailed, ""},
    {"check_features", "Software check: Get Features", kFeatureQueryFailed, ""},
    {"programming", "Prepare...", kFlashFailed, ""},
    {"programming_write", "Application: WRITE (SBB)", kFlashFailed, ""},
};

// Hangs the line up when the run shows `cutAt`: it stops the device's server, which closes
// the master, and waits until it has.
class CuttingObserver final : public RunObserver {
 public:
  CuttingObserver(std::string cutAt, std::atomic<bool>& stop, std::thread& server)
      : cutAt_(std::move(cutAt)), stop_(stop), server_(server) {}
  std::vector<std::string> statuses;
  std::string text, detail;

 private:
  void Status(const std::string& status, int, int) override {
    statuses.push_back(status);
    if (status != cutAt_ || !server_.joinable()) return;
    stop_.store(true);
    server_.join();
  }
  void Message(MessageKind, const std::string& t, const std::string& d) override {
    text = t;
    detail = d;
  }
  const std::string cutAt_;
  std::atomic<bool>& stop_;
  std::thread& server_;
};

class LostPortPtyTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostPortPtyTest, NothingFollowsTheHangUp) {
  const LostCase& c = GetParam();
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  devsim::Device device;
  devsim::PtyServer server(device);
  std::string error;
  ASSERT_TRUE(server.Open(error)) << error;
  const std::string port = server.SlavePath();
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Serve(stop); });

  SteadyClock clock;
  const auto comm = MakeSystemCommApi();
  CuttingObserver observer(c.cutAt, stop, serving);
  tarnock::Run run(clock, *comm, observer);
  const RunOutcome outcome = run.Execute(port, {});
  if (serving.joinable()) {
    stop.store(true);
    serving.join();
  }

  const auto cut = std::find(kSteps.begin(), kSteps.end(), c.cutAt);
  ASSERT_NE(cut, kSteps.end());
  EXPECT_EQ(observer.statuses, std::vector<std::string>(kSteps.begin(), cut + 1));
  EXPECT_EQ(outcome.code, c.code);
  EXPECT_EQ(outcome.lostPort, port);
  EXPECT_EQ(observer.text, RunResultText(c.code));
  EXPECT_EQ(observer.detail, std::string(c.modeLine) + "the port " + port +
                                 " was lost during the run: unplugged?\n");
  EXPECT_FALSE(run.Link().Serial().Active());
  // The port's UUCP lock went with it.
  EXPECT_FALSE(
      std::filesystem::exists("/run/lock/LCK.." + std::filesystem::path(port).filename().string()));
}

INSTANTIATE_TEST_SUITE_P(Stages, LostPortPtyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnock::test
