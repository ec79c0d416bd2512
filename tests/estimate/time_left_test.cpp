// The time left of a run under way, in virtual time: a real run against the simulated device,
// followed as the console follows it, compared at half time with what the run really had left.
#include "estimate/time_left.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "fQuickIni/fQuickIni.h"
#include "run/run.h"
#include "support/flash_file.h"

namespace tarnock::test {
namespace {

constexpr const char* kPort = "ttySIM0";
constexpr uint16_t kMode = 5;

// Follows a run as the console does: from the loader's answer on, each status and step of the
// gauge asks for the time left; keeps what it said once the gauge passed half its range.
class Follower final : public RunObserver {
 public:
  Follower(Clock& clock, const RunEstimate& estimate) : clock_(clock), timeLeft_(estimate) {}
  std::optional<uint32_t> answeredAt;
  std::optional<uint32_t> halfAt;  // when the gauge passed half its range
  double leftAtHalfMs = 0;         // what the time left said then

 private:
  void LoaderAnswered(uint16_t) override { answeredAt = GetTicks(clock_); }
  void Status(const std::string&, int gauge, int) override { Follow(gauge); }
  void Progress(int gauge, int) override { Follow(gauge); }
  void Follow(int gauge) {
    if (!answeredAt) return;
    const uint32_t now = GetTicks(clock_);
    const double left = timeLeft_.LeftMs(gauge, TicksElapsed(*answeredAt, now));
    if (gauge >= kGaugeDone / 2 && !halfAt) {
      halfAt = now;
      leftAtHalfMs = left;
    }
  }
  Clock& clock_;
  TimeLeft timeLeft_;
};

TEST(TimeLeftTest, AtHalfTimeWithinATenthOfWhatTheRunHadLeft) {
  // Enough lines that the line's time, not the run's pauses, makes most of the run.
  const std::string text = FlashFile::Sample()
                               .Set("Area01", "Entries", "1024")
                               .AreaLines("Area01", 41, 984, 0x1280)
                               .StorLines(4096, 0x10000)
                               .Text();
  const auto image = std::make_unique<FlashImage>();
  TfQIni ini;
  ASSERT_EQ(LoadFlashBytes(ini, text, *image), 0);
  const RunEstimate estimate = EstimateRun(*image, kMode);
  ASSERT_EQ(estimate.result, 0) << estimate.message;

  // What the estimate alone has left once its gauge passed half its range.
  const auto half =
      std::find_if(estimate.afterLoader.begin(), estimate.afterLoader.end(),
                   [](const GaugeMark& mark) { return mark.gauge >= kGaugeDone / 2; });
  ASSERT_NE(half, estimate.afterLoader.end());
  const double estimateLeftMs = estimate.afterLoaderMs - half->ms;

  const struct {
    const char* line;
    uint32_t latencyTimerMs;  // the adapter's; 0: a direct line, as the estimate assumes
    bool slower;              // the estimate alone is more than a tenth off
  } cases[] = {
      {"a direct line", 0, false},
      {"a USB adapter at 16 ms", 16, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    VirtualClock clock;
    devsim::DeviceConfig config;
    config.pacing = true;
    config.latencyTimerMs = c.latencyTimerMs;
    devsim::Device device(config);
    devsim::SimComm comm(device, clock, kPort);
    Follower follower(clock, estimate);
    tarnock::Run run(clock, comm, follower);
    RunFile file;
    file.image = image.get();
    ASSERT_EQ(run.Execute(kPort, file).code, 0);
    ASSERT_TRUE(follower.halfAt);
    const double realLeftMs = TicksElapsed(*follower.halfAt, GetTicks(clock));
    EXPECT_EQ(std::abs(estimateLeftMs - realLeftMs) > realLeftMs / 10, c.slower)
        << estimateLeftMs << " ms estimated, " << realLeftMs << " ms real";
    EXPECT_NEAR(follower.leftAtHalfMs, realLeftMs, realLeftMs / 10);
  }
}

}  // namespace
}  // namespace tarnock::test
