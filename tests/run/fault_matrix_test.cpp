// Every way the line can fail a whole run, in virtual time against the simulated device: the
// device silent after each reply, unplugged after each frame, replies split or behind
// garbage. Whatever happens, the run ends on the closing page with the port closed, and says
// "Flash was successful" only when the device's memories hold the image.
#include <gtest/gtest.h>

#include <string>

#include "support/flash_file.h"
#include "support/sim_rig.h"

namespace tarnock::test {
namespace {

constexpr const char* kLostPort = "the port /dev/ttySIM0 was lost during the run: unplugged?\n";

struct Outcome {
  uint16_t result = 0;
  RecordedBox box;
  bool success = false;
};

class FaultMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override { FlashFile::Sample().Save("FLASH.DAT"); }

  // One run of the sample file against a device with `config`, checked for what must hold
  // whatever the fault.
  static Outcome Run(const devsim::DeviceConfig& config) {
    SimRig rig(config);
    rig.form.bCOMSelect_NextClick();
    Outcome outcome;
    EXPECT_TRUE(rig.form.pClose->Visible());
    EXPECT_FALSE(rig.comm.IsOpen());
    EXPECT_EQ(rig.window.app.boxes.size(), 1u);
    if (rig.window.app.boxes.empty()) return outcome;
    outcome.box = rig.window.app.boxes.back();
    outcome.result = rig.form.Outcome().code;
    outcome.success = outcome.box.text == "Flash was successful";
    EXPECT_EQ(outcome.success, outcome.result == 0 && !rig.form.Outcome().conversionError);
    if (outcome.success) {
      EXPECT_TRUE(rig.device.AppMemory() == SampleAppMemory()) << "application memory";
      EXPECT_TRUE(rig.device.ExtFlash() == SampleExtFlash()) << "external flash";
    }
    return outcome;
  }

  // Frames taken in and replies sent by a run without faults.
  static void CountGoodRun(size_t& frames, uint32_t& replies) {
    SimRig rig;
    rig.form.bCOMSelect_NextClick();
    ASSERT_EQ(rig.form.Outcome().code, 0);
    frames = rig.device.Frames().size();
    replies = rig.device.RepliesSent();
  }

  TempCwd cwd;
};

TEST_F(FaultMatrixTest, SilentAfterEveryReplyCount) {
  size_t frames = 0;
  uint32_t replies = 0;
  ASSERT_NO_FATAL_FAILURE(CountGoodRun(frames, replies));
  for (uint32_t n = 0; n <= replies; ++n) {
    SCOPED_TRACE("silent after " + std::to_string(n) + " replies");
    devsim::DeviceConfig config;
    config.silentAfterReplies = n;
    const Outcome outcome = Run(config);
    EXPECT_EQ(outcome.success, n == replies);
    EXPECT_EQ(outcome.box.detail.find(kLostPort), std::string::npos);
  }
}

TEST_F(FaultMatrixTest, UnpluggedAfterEveryFrameCount) {
  size_t frames = 0;
  uint32_t replies = 0;
  ASSERT_NO_FATAL_FAILURE(CountGoodRun(frames, replies));
  for (uint32_t n = 1; n <= frames; ++n) {
    SCOPED_TRACE("unplugged after frame " + std::to_string(n));
    devsim::DeviceConfig config;
    config.unplugAfterFrames = n;
    const Outcome outcome = Run(config);
    // Only the last frame, the reset, is answered before a loss can matter.
    EXPECT_EQ(outcome.success, n == frames);
    if (!outcome.success) {
      EXPECT_NE(outcome.box.detail.find(kLostPort), std::string::npos) << outcome.box.detail;
    }
  }
}

TEST_F(FaultMatrixTest, SplitAndGarbageRepliesStillFlash) {
  const struct {
    uint32_t pieces;
    const char* garbage;  // hex, before every reply
  } cases[] = {
      {2, ""}, {3, ""}, {16, ""}, {1, "AA 55"}, {1, "03"}, {1, "02"}, {4, "FF 03 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pieces) + " pieces, garbage " + c.garbage);
    devsim::DeviceConfig config;
    config.splitPieces = c.pieces;
    config.garbage = HexStrToBin(c.garbage);
    EXPECT_TRUE(Run(config).success);
  }
}

TEST_F(FaultMatrixTest, LostPortIsTheDetailWhateverTheCode) {
  const struct {
    uint32_t unplugAfter;
    uint16_t result;
    const char* text;
  } cases[] = {
      {1, 209, "Tarnock (00209): Error while reading flashloader version.\r\nPlease try again."},
      {3, 1, "Tarnock (00001): Error while flashprocess\r\nPlease try again!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unplugAfter);
    devsim::DeviceConfig config;
    config.unplugAfterFrames = c.unplugAfter;
    const Outcome outcome = Run(config);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.box.text, c.text);
    EXPECT_EQ(outcome.box.detail, kLostPort);
  }
}

}  // namespace
}  // namespace tarnock::test
