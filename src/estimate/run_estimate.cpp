#include "estimate/run_estimate.h"

#include <algorithm>

#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "fBin/fBin.h"
#include "fDateTime/fDateTime.h"
#include "fSyncSer32/fSyncSer32.h"
#include "link/line_timing.h"
#include "link/loader_features.h"
#include "run/enable_modes.h"
#include "run/run.h"
#include "vcl/vcl.h"

namespace tarnock {
namespace {

constexpr uint32_t kNewestLoader = 3;
constexpr const char* kPortName = "ttyESTIMATE";

// A required number of the file as the device states it; a text that is no number gives 0,
// and the run's own check then meets the conversion error.
uint32_t Required(const std::string& text) {
  try {
    const int32_t value = StrToInt(text);
    return value < 0 ? 0 : static_cast<uint32_t>(value);
  } catch (const vcl::EConvertError&) {
    return 0;
  }
}

// The device an image asks for, reached through `mode`.
devsim::DeviceConfig FittingDevice(const FlashImage& image, uint16_t mode) {
  devsim::DeviceConfig config;
  config.loaderVersion = kNewestLoader;
  config.feature1 = kFeatureSuperBigBlocks;
  config.feature2 = kFeatureExtFlash | kFeatureExtBigBlocks;
  config.product = Required(image.Require_Product);
  config.variant = Required(image.Require_Variant);
  config.software = Required(image.Require_Software);
  config.adapterVersion = std::min<uint32_t>(config.software, 99);
  if (image.ErasePageSize > 0) config.erasePageSize = static_cast<uint32_t>(image.ErasePageSize);
  if (image.StorPageSize > 0) config.extPageSize = static_cast<uint32_t>(image.StorPageSize);
  if (const EnableModeLine* line = FindEnableMode(mode)) config.Behind(*line);
  config.pacing = true;
  return config;
}

// Keeps the closing message's text, as its box shows it, the line time of the run's bytes,
// and the gauge's steps from the loader's answer on, starting with where the gauge stood then.
class Follower final : public RunObserver {
 public:
  explicit Follower(Clock& clock) : clock_(clock) {}
  double LineMs() const { return bytesAtBaud * kBitsPerByte * 1000; }
  // Where the run stands now, counted from the loader's answer, its gauge at `gauge`.
  GaugeMark SinceAnswer(int gauge) {
    const double ms = TicksElapsed(answeredAt_, GetTicks(clock_));
    return {ms, LineMs() - lineAtAnswer_, gauge};
  }
  bool Answered() const { return answered_; }

  std::string text;
  double bytesAtBaud = 0;  // bytes over baud, summed: line time at each byte's own rate
  std::vector<GaugeMark> afterLoader;

 private:
  void LoaderAnswered(uint16_t) override {
    answered_ = true;
    answeredAt_ = GetTicks(clock_);
    lineAtAnswer_ = LineMs();
    afterLoader.push_back(SinceAnswer(gauge_));
  }
  void Progress(int gauge, int) override {
    gauge_ = gauge;
    if (answered_) afterLoader.push_back(SinceAnswer(gauge));
  }
  void Message(MessageKind, const std::string& message, const std::string&) override {
    text = message;
  }
  Clock& clock_;
  int gauge_ = 0;
  bool answered_ = false;
  uint32_t answeredAt_ = 0;
  double lineAtAnswer_ = 0;
};

}  // namespace

RunEstimate EstimateRun(const FlashImage& image, uint16_t mode) {
  VirtualClock clock;
  devsim::Device device(FittingDevice(image, mode));
  devsim::SimComm comm(device, clock, kPortName);
  Follower follower(clock);
  const auto run = std::make_unique<Run>(clock, comm, follower);

  const auto count = [&](TSyncSer32&, const std::string& data) {
    follower.bytesAtBaud += static_cast<double>(data.size()) / comm.Line().baud;
  };
  run->Link().Serial().OnWrite = count;
  run->Link().Serial().OnRead = count;
  const uint32_t start = GetTicks(clock);
  RunFile file;
  file.image = &image;
  const RunOutcome outcome = run->Execute(kPortName, file);
  const double elapsedMs = TicksElapsed(start, GetTicks(clock));

  RunEstimate estimate;
  estimate.result = outcome.code;
  estimate.conversionError = outcome.conversionError;
  estimate.message = follower.text;
  estimate.lineMs = follower.LineMs();
  estimate.waitMs = elapsedMs - estimate.lineMs;
  estimate.frames = static_cast<long>(device.Frames().size());
  estimate.afterLoader = std::move(follower.afterLoader);
  if (follower.Answered()) {
    const GaugeMark end = follower.SinceAnswer(kGaugeDone);
    estimate.afterLoaderMs = end.ms;
    estimate.afterLoaderLineMs = end.lineMs;
  }
  return estimate;
}

}  // namespace tarnock
