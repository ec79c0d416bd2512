/*
 * Changes the latency timer that the registry holds for an FTDI port and puts the outcome into
 * words. The port is looked up first, and the call ends early when it is not found or already has
 * the value. The write is tried directly, and elevation is asked for only when the registry denies
 * access.
 */
#include "ENUM/adapter_tuning.h"

#include <algorithm>

#include "common/translate.h"

namespace tarnock {
namespace {

// An unset timer is kept apart from a set one: it reads "not set (the driver's 16 ms)", not "16
// ms".
std::string Ms(const std::optional<uint32_t>& ms) {
  return ms ? std::to_string(*ms) + " ms"
            : Format("not set (the driver's %s ms)", {std::to_string(kDefaultLatencyMs)});
}

std::optional<FtdiPort> FindFtdiPort(RegistryReader& registry, const std::string& name) {
  const std::vector<FtdiPort> ports = FtdiPorts(registry);
  const auto found = std::find_if(ports.begin(), ports.end(),
                                  [&](const FtdiPort& port) { return port.name == name; });
  if (found == ports.end()) return std::nullopt;
  // Returned as a copy, since the list it was found in ends with this call.
  return *found;
}

// `before` must come from a lookup made ahead of the write, or the old value in the message would
// be lost.
Tuning Changed(const FtdiPort& before, uint32_t ms) {
  return {true,
          {Format("%s: LatencyTimer %s -> %s (%s).",
                  {before.name, Ms(before.latencyTimer), Ms(ms), before.key}),
           N_("Unplug the adapter and plug it in again: its driver takes the value when the device "
              "starts.")}};
}

}  // namespace

Tuning TuneFtdiLatency(RegistryReader& registry, RegistryWriter& writer, const std::string& port,
                       uint32_t ms, const std::function<bool()>& elevate) {
  const std::optional<FtdiPort> before = FindFtdiPort(registry, port);
  if (!before) {
    return {false,
            {Format("%s is not the port of an FTDI USB serial adapter: there is no LatencyTimer of "
                    "its driver to change; nothing was changed.",
                    {port})}};
  }
  // An unset timer equals no number, so asking for 16 ms still writes the value out even though
  // the driver's default is the same.
  if (before->latencyTimer == ms) {
    return {true, {Format("%s: LatencyTimer is %s already; nothing to change.", {port, Ms(ms)})}};
  }
  const uint32_t error = writer.SetDword(before->key, "LatencyTimer", ms);
  if (error == 0) return Changed(*before, ms);
  if (error != kRegAccessDenied) {
    return {false,
            {Format("%s: the registry refused the change (error %s); nothing was changed.",
                    {port, std::to_string(error)})}};
  }
  if (!elevate()) {
    return {false,
            {Format("%s: changing its LatencyTimer needs administrator rights, and Windows did not "
                    "give them (the prompt was declined or cannot be shown); nothing was changed.",
                    {port}),
             Format("Run tarnock-cli --tune-adapter %s from a command prompt opened with \"Run as "
                    "administrator\".",
                    {port})}};
  }
  // A true from `elevate` tells only that the other attempt ran, not that it succeeded, so the
  // value read back decides.
  const std::optional<FtdiPort> after = FindFtdiPort(registry, port);
  if (after && after->latencyTimer == ms) return Changed(*before, ms);
  return {false,
          {Format("%s: the change with administrator rights did not take: LatencyTimer is %s.",
                  {port, Ms(after ? after->latencyTimer : std::nullopt)})}};
}

}  // namespace tarnock
