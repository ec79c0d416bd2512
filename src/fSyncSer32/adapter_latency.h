// The latency timer of a USB serial adapter, and the lookup through which a comm API learns it.
// Apart from comm_api.h, some of whose names windows.h defines as macros, so that port
// discovery's headers can name them in files that include windows.h first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarnock {

// The latency timer of the USB serial adapter behind an open port: such a chip holds a short
// reply until its timer runs out, so every exchange can wait up to that long.
struct AdapterLatency {
  uint32_t ms = 0;         // 0: no timer, or none that stays in force while the port is open
  std::string howToLower;  // where the user lowers it on this system
};

// The latency timer of the USB serial adapter behind the port at `devicePath` (as DevicePath
// gives it), with where the user lowers it. Port discovery knows where each system keeps it.
using LatencyLookup = std::function<AdapterLatency(const std::string& devicePath)>;

}  // namespace tarnock
