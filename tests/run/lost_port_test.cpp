// A lost port ends the run at once, in virtual time against the simulated device unplugged
// after each frame of a good run: from the moment the line is gone no step is shown and no
// time passes, the port is released, and the closing message names the lost port with the
// code of the stage that lost it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "fSyncSer32/fSyncSer32.h"
#include "image/results.h"
#include "run/enable_modes.h"
#include "run/run.h"
#include "support/flash_file.h"

namespace tarnock::test {
namespace {

constexpr const char* kPort = "ttySIM0";
constexpr const char* kLostLine = "the port /dev/ttySIM0 was lost during the run: unplugged?\n";

// What a run showed, and where it stood in virtual time when the device last replied.
class Watched final : public RunObserver {
 public:
  explicit Watched(VirtualClock& clock) : clock_(clock) {}
  std::vector<std::string> statuses;
  std::string text, detail;
  uint32_t finishedTick = 0;
  // Taken at the last read that returned bytes: the last moment the line was there.
  size_t statusesAtLastReply = 0;
  uint32_t lastReplyTick = 0;

  void Replied() {
    statusesAtLastReply = statuses.size();
    lastReplyTick = clock_.Ticks();
  }

 private:
  void Status(const std::string& status, int, int) override { statuses.push_back(status); }
  void Message(MessageKind, const std::string& t, const std::string& d) override {
    text = t;
    detail = d;
  }
  void Finished(const RunOutcome&) override { finishedTick = clock_.Ticks(); }
  VirtualClock& clock_;
};

struct Ended {
  RunOutcome outcome;
  Watched watched;
  bool portOpen = true;
  size_t frames = 0;
};

// One run of the sample file (enable modes `modes`) against `config`.
Ended RunAgainst(devsim::DeviceConfig config, const std::string& modes = "05") {
  TempCwd cwd;
  FlashFile::Sample().Set("Device", "EnableModes", modes).Save("FLASH.DAT");
  VirtualClock clock;
  devsim::Device device(std::move(config));
  devsim::SimComm comm(device, clock, kPort);
  Ended ended{{}, Watched(clock)};
  Run run(clock, comm, ended.watched);
  run.Link().Serial().OnRead = [&](TSyncSer32&, const std::string&) { ended.watched.Replied(); };
  ended.outcome = run.Execute(kPort, {});
  ended.portOpen = comm.IsOpen();
  ended.frames = device.Frames().size();
  return ended;
}

TEST(LostPortTest, NothingIsShownOrWaitedForOnceTheDeviceIsGone) {
  const Ended good = RunAgainst({});
  ASSERT_EQ(good.outcome.code, 0);
  for (size_t n = 1; n <= good.frames; ++n) {
    SCOPED_TRACE("unplugged after frame " + std::to_string(n));
    devsim::DeviceConfig config;
    config.unplugAfterFrames = static_cast<uint32_t>(n);
    const Ended lost = RunAgainst(config);
    // The activation's and the check's version replies, the features reply, then programming;
    // the reset's reply is the last, after which the device was flashed whole.
    const uint16_t code = n == 1            ? kVersionQueryFailed
                          : n == 2          ? kFeatureQueryFailed
                          : n < good.frames ? kFlashFailed
                                            : 0;
    EXPECT_EQ(lost.outcome.code, code);
    EXPECT_EQ(lost.outcome.lostPort, "/dev/ttySIM0");
    EXPECT_FALSE(lost.portOpen);
    EXPECT_EQ(lost.watched.statuses.size(), lost.watched.statusesAtLastReply);
    EXPECT_EQ(lost.watched.finishedTick, lost.watched.lastReplyTick);
    // What was shown is what a good run shows up to that reply.
    ASSERT_LE(lost.watched.statuses.size(), good.watched.statuses.size());
    EXPECT_TRUE(std::equal(lost.watched.statuses.begin(), lost.watched.statuses.end(),
                           good.watched.statuses.begin()));
    EXPECT_EQ(lost.watched.text, code ? RunResultText(code) : "Flash was successful");
    EXPECT_EQ(lost.watched.detail, code ? kLostLine : "");
  }
}

TEST(LostPortTest, AnActivationThatLosesItsPortTriesNoFurtherMode) {
  devsim::DeviceConfig config;
  config.Behind(*FindEnableMode(1));
  config.unplugAfterFrames = 1;  // the BT adapter's version reply
  const Ended lost = RunAgainst(config, "01 05");
  EXPECT_EQ(lost.outcome.code, kActivationFailed);
  EXPECT_EQ(lost.outcome.activationLog, std::vector<std::string>{"mode 01: the port was lost"});
  EXPECT_EQ(lost.watched.statuses, (std::vector<std::string>{
                                       "Initialization",
                                       "Flashloader enable:",
                                       "Flashloader enable: [01] Port open",
                                       "Flashloader enable: [01] Wait...",
                                       "Flashloader enable: [01] Get Version",
                                   }));
  EXPECT_EQ(lost.watched.finishedTick, lost.watched.lastReplyTick);
  EXPECT_EQ(lost.watched.text, RunResultText(kActivationFailed));
  EXPECT_EQ(lost.watched.detail, std::string("mode 01: the port was lost\n") + kLostLine);
  EXPECT_FALSE(lost.portOpen);
}

}  // namespace
}  // namespace tarnock::test
