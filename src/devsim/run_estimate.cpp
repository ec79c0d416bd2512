#include "devsim/run_estimate.h"

#include <algorithm>
#include <iterator>

#include "Flash_MainUnit/line_timing.h"
#include "fBin/fBin.h"
#include "fSyncSer32/fSyncSer32.h"

namespace tarnock::devsim {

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
DeviceConfig FittingDevice(const FlashImage& image, uint16_t mode) {
  DeviceConfig config;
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

}  // namespace

class SimulatedWindow::App final : public vcl::TApplication {
 public:
  explicit App(std::string& lastBox) : lastBox_(lastBox) {}
  void ProcessMessages() override {}
  void MessageDlg(vcl::TMsgDlgType, const std::string& text, const std::string&) override {
    lastBox_ = text;
  }
  void Terminate() override {}

 private:
  std::string& lastBox_;
};

class SimulatedWindow::Ports final : public PortSource {
 public:
  std::optional<std::vector<PortInfo>> ListPorts() override {
    std::vector<PortInfo> ports(1);
    ports[0].Name = kPortName;
    return ports;
  }
};

SimulatedWindow::SimulatedWindow(DeviceConfig config)
    : device(std::move(config)),
      comm(device, clock, kPortName),
      app_(std::make_unique<App>(lastBox)),
      ports_(std::make_unique<Ports>()),
      form_(TForm1::Create({clock, *app_, comm, *ports_})) {}

SimulatedWindow::~SimulatedWindow() = default;

RunEstimate EstimateRun(const FlashImage& image, uint16_t mode) {
  SimulatedWindow window(FittingDevice(image, mode));
  TForm1* form = &window.form();

  RunEstimate estimate;
  double bytesAtBaud = 0;  // bytes over baud, summed: line time at each byte's own rate
  const auto count = [&](TSyncSer32&, const std::string& data) {
    bytesAtBaud += static_cast<double>(data.size()) / window.comm.Line().baud;
  };
  form->Serial->OnWrite = count;
  form->Serial->OnRead = count;
  const uint32_t start = GetTicks(window.clock);
  form->COMM_FlashProcess(image);
  const double elapsedMs = TicksElapsed(start, GetTicks(window.clock));

  estimate.result = form->RunResult;
  estimate.conversionError = form->RunConversionError;
  estimate.message = window.lastBox;
  estimate.lineMs = bytesAtBaud * kBitsPerByte * 1000;
  estimate.waitMs = elapsedMs - estimate.lineMs;
  estimate.frames = static_cast<long>(window.device.Frames().size());
  return estimate;
}

}  // namespace tarnock::devsim
