// The port sources behind MakeSystemPortSource, open to tests that bring their own folders.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ENUM/port_source.h"

namespace tarnock {

// Linux: the serial ports the kernel registered under `sysfsRoot`/class/tty (normally
// "/sys"), plus every link in `announceDir` that points at an existing device, listed by the
// link's full path. A port is listed when its tty entry has a `device` link (or is an
// rfcomm binding) and, where the serial core reports a UART type, that type is not 0: the
// kernel sets 0 for a port it reserved but found no UART behind (the legacy ttyS0-ttyS31).
// UsbId and Product come from the nearest USB device above the port. ListPorts gives
// nullopt only when neither folder can be read. Both folders are read afresh on every call.
std::unique_ptr<PortSource> MakeSysfsPortSource(std::filesystem::path sysfsRoot,
                                                std::filesystem::path announceDir);

// The announce folder to use when no environment variable names one (per user).
std::string DefaultAnnounceDir();

}  // namespace tarnock
