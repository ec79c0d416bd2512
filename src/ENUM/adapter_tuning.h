// Lowering a USB serial adapter's latency timer once, where its driver keeps it in the system's
// settings (the FTDI driver on Windows); on Linux a run asks for low latency at each open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ENUM/registry_ports.h"

namespace tarnock {

// What a run wants of the timer, and the FTDI driver's own default, which puts it back.
inline constexpr uint32_t kTunedLatencyMs = 1;
inline constexpr uint32_t kDefaultLatencyMs = 16;

struct Tuning {
  bool done = false;               // the timer is set as asked now (changed, or it already was)
  std::vector<std::string> lines;  // what the user is told
};

// Sets the LatencyTimer of the FTDI port `port` in `registry` to `ms`, and no other value of any
// other device. Where the user may not, `elevate` is asked to make the same change with
// administrator rights (true once that has run; the value is then read again). Says the old and
// the new value, and that the adapter takes it when it is plugged in again.
Tuning TuneFtdiLatency(RegistryReader& registry, RegistryWriter& writer, const std::string& port,
                       uint32_t ms, const std::function<bool()>& elevate);

// The machine's: on Windows TuneFtdiLatency of its registry, asking for administrator rights
// through the system's elevation prompt unless `elevated` (this process is the one the prompt
// started); on Linux nothing needs to change, which it says with the driver's current value.
Tuning TuneAdapter(const std::string& port, uint32_t ms, bool elevated);

}  // namespace tarnock
