#include "estimate/run_estimate.h"

#include <algorithm>

#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "fBin/fBin.h"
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

// Keeps the closing message's text, as its box shows it.
class LastBox final : public RunObserver {
 public:
  std::string text;

 private:
  void Message(MessageKind, const std::string& message, const std::string&) override {
    text = message;
  }
};

}  // namespace

RunEstimate EstimateRun(const FlashImage& image, uint16_t mode) {
  VirtualClock clock;
  devsim::Device device(FittingDevice(image, mode));
  devsim::SimComm comm(device, clock, kPortName);
  LastBox box;
  const auto run = std::make_unique<Run>(clock, comm, box);

  double bytesAtBaud = 0;  // bytes over baud, summed: line time at each byte's own rate
  const auto count = [&](TSyncSer32&, const std::string& data) {
    bytesAtBaud += static_cast<double>(data.size()) / comm.Line().baud;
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
  estimate.message = box.text;
  estimate.lineMs = bytesAtBaud * kBitsPerByte * 1000;
  estimate.waitMs = elapsedMs - estimate.lineMs;
  estimate.frames = static_cast<long>(device.Frames().size());
  return estimate;
}

}  // namespace tarnock
