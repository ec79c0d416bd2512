#include "devsim/run_estimate.h"

#include <algorithm>
#include <iterator>

#include "fBin/fBin.h"
#include "fSyncSer32/fSyncSer32.h"

namespace tarnock::devsim {

namespace {

constexpr double kBitsPerByte = 10;  // start, 8 data, stop
constexpr uint32_t kNewestLoader = 3;
constexpr uint8_t kEveryFeature1 = 0x01;  // super-big blocks
constexpr uint8_t kEveryFeature2 = 0x03;  // external flash with big blocks
constexpr const char* kPortName = "ttyESTIMATE";

struct ModeWay {
  EntryWay way;
  const char* name;
};

// Index 0 is mode 01.
constexpr ModeWay kModeWays[] = {
    {EntryWay::BtAdapter, "BT adapter"},   {EntryWay::Direct, "direct"},
    {EntryWay::Corvane, "Corvane device"}, {EntryWay::BtAdapter, "BT adapter"},
    {EntryWay::Direct, "direct"},          {EntryWay::BtOptoAdapter, "BT opto adapter"},
    {EntryWay::Direct, "direct"},          {EntryWay::Vantor, "Vantor device"},
    {EntryWay::Direct, "direct"},
};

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

// The device a file asks for, reached through `mode`.
DeviceConfig FittingDevice(const std::string& path, uint16_t mode) {
  SimulatedWindow window;
  TForm1* form = &window.form();
  DeviceConfig config;
  try {
    if (form->INI_Load(path, form->FlashData) != 0) return config;
  } catch (const vcl::EConvertError&) {
    return config;  // the run meets the same error
  }
  const TFlashdata& image = form->FlashData;
  config.loaderVersion = kNewestLoader;
  config.feature1 = kEveryFeature1;
  config.feature2 = kEveryFeature2;
  config.product = Required(image.Require_Product);
  config.variant = Required(image.Require_Variant);
  config.software = Required(image.Require_Software);
  config.adapterVersion = std::min<uint32_t>(config.software, 99);
  if (image.ErasePageSize > 0) config.erasePageSize = static_cast<uint32_t>(image.ErasePageSize);
  if (form->StorPageSize > 0) config.extPageSize = static_cast<uint32_t>(form->StorPageSize);
  int32_t baud = 0;
  bool rtsCts = false;
  EntryWay way = EntryWay::Direct;
  const char* name = nullptr;
  if (EnableModeLine(mode, baud, rtsCts) && EnableModeWay(mode, way, name)) {
    config.entry = way;
    config.baud = config.adapterBaud = static_cast<uint32_t>(baud);
    config.rtscts = config.adapterRtscts = rtsCts;
  }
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

bool EnableModeWay(uint16_t number, EntryWay& way, const char*& name) {
  if (number < 1 || number > std::size(kModeWays)) return false;
  way = kModeWays[number - 1].way;
  name = kModeWays[number - 1].name;
  return true;
}

RunEstimate EstimateRun(const std::string& path, uint16_t mode) {
  SimulatedWindow window(FittingDevice(path, mode));
  TForm1* form = &window.form();
  form->FlashFileName = path;

  RunEstimate estimate;
  double bytesAtBaud = 0;  // bytes over baud, summed: line time at each byte's own rate
  const auto count = [&](TSyncSer32&, const std::string& data) {
    bytesAtBaud += static_cast<double>(data.size()) / window.comm.Line().baud;
  };
  form->Serial->OnWrite = count;
  form->Serial->OnRead = count;
  const uint32_t start = GetTicks(window.clock);
  form->COMM_FlashProcess();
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
