#include "ENUM/registry_ports.h"

#include <algorithm>
#include <cctype>

#include "common/translate.h"

namespace tarnock {
namespace {

constexpr const char* kFtdiBusKey = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";

// The enumerators (the first step of an instance id) that tell how a port is attached.
constexpr const char* kUsbBus = "USB";
constexpr const char* kFtdiBus = "FTDIBUS";
constexpr const char* kBluetoothBus = "BTHENUM";

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The `index`th field of `text` split at `separator`; empty when there are fewer.
std::string Field(const std::string& text, char separator, size_t index) {
  size_t start = 0;
  for (; index > 0; --index) {
    start = text.find(separator, start);
    if (start == std::string::npos) return {};
    ++start;
  }
  return text.substr(start, text.find(separator, start) - start);
}

// The four hex digits after `key` ("VID_" or "PID_") in a hardware id, in lower case as the
// USB ids are written elsewhere; empty when the id has none.
std::string HexAfter(const std::string& id, const std::string& key) {
  const size_t at = Upper(id).find(key);
  if (at == std::string::npos) return {};
  std::string digits = id.substr(at + key.size(), 4);
  if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(),
                                         [](unsigned char c) { return std::isxdigit(c) != 0; })) {
    return {};
  }
  std::transform(digits.begin(), digits.end(), digits.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return digits;
}

bool IsBluetooth(const PnpPort& port) {
  return Upper(Field(port.InstanceId, '\\', 0)) == kBluetoothBus;
}

// "vendor:product" from the first hardware id that names both; empty for a port that is no
// USB device.
std::string UsbId(const PnpPort& port) {
  if (IsBluetooth(port)) return {};
  for (const std::string& id : port.HardwareIds) {
    const std::string vendor = HexAfter(id, "VID_");
    const std::string product = HexAfter(id, "PID_");
    if (!vendor.empty() && !product.empty()) return vendor + ":" + product;
  }
  return {};
}

// The device's own serial number, from its instance id: USB\VID_v&PID_p\<serial>, or on
// FTDI's bus FTDIBUS\VID_v+PID_p+<serial><channel>\0000. For a device without one the system
// makes up an id of its own, which holds '&'.
std::string SerialNumber(const std::string& instanceId) {
  const std::string bus = Upper(Field(instanceId, '\\', 0));
  std::string serial;
  if (bus == kUsbBus) serial = Field(instanceId, '\\', 2);
  if (bus == kFtdiBus) {
    serial = Field(Field(instanceId, '\\', 1), '+', 2);
    // FTDI's driver appends the channel's letter (A, B, ...) to tell a chip's ports apart.
    if (!serial.empty()) serial.pop_back();
  }
  return serial.find('&') == std::string::npos ? serial : std::string();
}

// The kind, USB id, serial number and description of the port of `device`.
void DescribeDevice(const PnpPort& device, PortInfo& port) {
  port.UsbId = UsbId(device);
  port.SerialNumber = SerialNumber(device.InstanceId);
  port.Kind = !port.UsbId.empty()   ? PortKind::Usb
              : IsBluetooth(device) ? PortKind::Bluetooth
                                    : PortKind::Unknown;
  port.Description =
      DescribePort(port, {.FriendlyName = device.FriendlyName, .Maker = device.Maker});
}

// Registry text without the terminating zeros it is usually stored with (sometimes several).
std::string RegistryText(std::string data) {
  while (!data.empty() && data.back() == '\0') data.pop_back();
  return data;
}

class RegistryPortSource final : public PortSource {
 public:
  RegistryPortSource(std::unique_ptr<RegistryReader> registry,
                     std::unique_ptr<PnpDeviceList> devices)
      : registry_(std::move(registry)), devices_(std::move(devices)) {}

  std::optional<std::vector<PortInfo>> ListPorts() override {
    auto values = registry_->Values(kSerialCommKey);
    if (!values) return std::nullopt;
    std::vector<PortInfo> ports;
    for (RegistryValue& value : *values) {
      if (value.type != kRegSz && value.type != kRegExpandSz) continue;
      ports.emplace_back().Name = RegistryText(std::move(value.data));
    }
    std::map<std::string, PnpPort> devices;
    for (PnpPort& device : devices_->Ports()) devices.emplace(device.PortName, std::move(device));
    const auto timers = FtdiLatencyTimers(*registry_);
    for (PortInfo& port : ports) {
      if (const auto found = devices.find(port.Name); found != devices.end()) {
        DescribeDevice(found->second, port);
      }
      if (const auto found = timers.find(port.Name); found != timers.end()) {
        port.LatencyTimerMs = found->second;
      }
    }
    return ports;
  }

 private:
  std::unique_ptr<RegistryReader> registry_;
  std::unique_ptr<PnpDeviceList> devices_;
};

}  // namespace

std::vector<FtdiPort> FtdiPorts(RegistryReader& registry) {
  std::vector<FtdiPort> ports;
  // FTDIBUS\<vendor, product and serial>\<instance>\Device Parameters
  for (const std::string& device :
       registry.Subkeys(kFtdiBusKey).value_or(std::vector<std::string>{})) {
    const std::string deviceKey = std::string(kFtdiBusKey) + "\\" + device;
    for (const std::string& instance :
         registry.Subkeys(deviceKey).value_or(std::vector<std::string>{})) {
      FtdiPort port;
      port.key = deviceKey + "\\" + instance + "\\Device Parameters";
      const auto values = registry.Values(port.key);
      if (!values) continue;
      for (const RegistryValue& value : *values) {
        if (value.name == "PortName" && value.type == kRegSz) port.name = RegistryText(value.data);
        if (value.name == "LatencyTimer" && value.type == kRegDword && value.data.size() == 4) {
          port.latencyTimer = static_cast<uint32_t>(static_cast<uint8_t>(value.data[0])) |
                              static_cast<uint32_t>(static_cast<uint8_t>(value.data[1])) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(value.data[2])) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(value.data[3])) << 24;
        }
      }
      if (!port.name.empty()) ports.push_back(std::move(port));
    }
  }
  return ports;
}

std::map<std::string, uint32_t> FtdiLatencyTimers(RegistryReader& registry) {
  std::map<std::string, uint32_t> timers;
  for (const FtdiPort& port : FtdiPorts(registry)) {
    if (port.latencyTimer) timers[port.name] = *port.latencyTimer;
  }
  return timers;
}

LatencyLookup FtdiLatencyLookup(std::shared_ptr<RegistryReader> registry) {
  return [registry = std::move(registry)](const std::string& devicePath) {
    const std::string port = devicePath.substr(devicePath.rfind('\\') + 1);
    const auto timers = FtdiLatencyTimers(*registry);
    const auto found = timers.find(port);
    if (found == timers.end() || found->second == 0) return AdapterLatency{};
    return AdapterLatency{found->second,
                          Format("run tarnock-cli --tune-adapter %s once (it asks for "
                                 "administrator rights), then unplug the adapter and plug it in "
                                 "again",
                                 {port})};
  };
}

std::string DescribePnpPort(const PnpPort& device) {
  PortInfo port;
  DescribeDevice(device, port);
  return port.Description;
}

std::unique_ptr<PortSource> MakeRegistryPortSource(std::unique_ptr<RegistryReader> registry,
                                                   std::unique_ptr<PnpDeviceList> devices) {
  return std::make_unique<RegistryPortSource>(std::move(registry), std::move(devices));
}

}  // namespace tarnock
