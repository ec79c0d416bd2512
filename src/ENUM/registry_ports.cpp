#include "ENUM/registry_ports.h"

namespace tarnock {
namespace {

constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

class RegistryPortSource final : public PortSource {
 public:
  explicit RegistryPortSource(std::unique_ptr<RegistryReader> registry)
      : registry_(std::move(registry)) {}

  std::optional<std::vector<PortInfo>> ListPorts() override {
    auto values = registry_->Values(kSerialCommKey);
    if (!values) return std::nullopt;
    std::vector<PortInfo> ports;
    for (RegistryValue& value : *values) {
      if (value.type != kRegSz && value.type != kRegExpandSz) continue;
      std::string& name = value.data;
      // Stored text usually carries its terminating zero, sometimes more than one.
      while (!name.empty() && name.back() == '\0') name.pop_back();
      ports.emplace_back().Name = std::move(name);
    }
    return ports;
  }

 private:
  std::unique_ptr<RegistryReader> registry_;
};

}  // namespace

std::unique_ptr<PortSource> MakeRegistryPortSource(std::unique_ptr<RegistryReader> registry) {
  return std::make_unique<RegistryPortSource>(std::move(registry));
}

}  // namespace tarnock
