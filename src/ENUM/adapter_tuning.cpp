#include "ENUM/adapter_tuning.h"

#include <algorithm>

namespace tarnock {
namespace {

std::string Ms(const std::optional<uint32_t>& ms) {
  return ms ? std::to_string(*ms) + " ms"
            : "not set (the driver's " + std::to_string(kDefaultLatencyMs) + " ms)";
}

std::optional<FtdiPort> FindFtdiPort(RegistryReader& registry, const std::string& name) {
  const std::vector<FtdiPort> ports = FtdiPorts(registry);
  const auto found = std::find_if(ports.begin(), ports.end(),
                                  [&](const FtdiPort& port) { return port.name == name; });
  if (found == ports.end()) return std::nullopt;
  return *found;
}

Tuning Changed(const FtdiPort& before, uint32_t ms) {
  return {true,
          {before.name + ": LatencyTimer " + Ms(before.latencyTimer) + " -> " + Ms(ms) + " (" +
               before.key + ").",
           "Unplug the adapter and plug it in again: its driver takes the value when the device "
           "starts."}};
}

}  // namespace

Tuning TuneFtdiLatency(RegistryReader& registry, RegistryWriter& writer, const std::string& port,
                       uint32_t ms, const std::function<bool()>& elevate) {
  const std::optional<FtdiPort> before = FindFtdiPort(registry, port);
  if (!before) {
    return {false,
            {port + " is not the port of an FTDI USB serial adapter: there is no LatencyTimer of "
                    "its driver to change; nothing was changed."}};
  }
  if (before->latencyTimer == ms) {
    return {true, {port + ": LatencyTimer is " + Ms(ms) + " already; nothing to change."}};
  }
  const uint32_t error = writer.SetDword(before->key, "LatencyTimer", ms);
  if (error == 0) return Changed(*before, ms);
  if (error != kRegAccessDenied) {
    return {false,
            {port + ": the registry refused the change (error " + std::to_string(error) +
             "); nothing was changed."}};
  }
  if (!elevate()) {
    return {false,
            {port + ": changing its LatencyTimer needs administrator rights, and Windows did not "
                    "give them (the prompt was declined or cannot be shown); nothing was changed.",
             "Run tarnock-cli --tune-adapter " + port +
                 " from a command prompt opened with \"Run as administrator\"."}};
  }
  const std::optional<FtdiPort> after = FindFtdiPort(registry, port);
  if (after && after->latencyTimer == ms) return Changed(*before, ms);
  return {false,
          {port + ": the change with administrator rights did not take: LatencyTimer is " +
           Ms(after ? after->latencyTimer : std::nullopt) + "."}};
}

}  // namespace tarnock
