// The port-source seam behind EnumCOMPorts: where the names of the machine's serial ports
// come from (Linux sysfs plus announced simulator ports, the Windows registry, or a list).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnock {

// Every field has its default, so that a source or a test names only the fields it knows.
struct PortInfo {
  std::string Name{};  // the text SetPort and Open accept: ttyUSB0, COM3, or a path
  // What the port is, for a person choosing among ports: parts joined by ", ", each as the
  // system tells it (product and maker, "USB 0403:6001", "serial A9A5ZL3Q", "driver ftdi_sio"
  // and the like); empty when the system tells nothing.
  std::string Description{};
  std::string ById{};  // a link to the port that survives a replug, e.g. /dev/serial/by-id/...
  uint32_t LatencyTimerMs = 0;  // the USB adapter's latency timer where its driver shows one
  // The USB device's ids and serial number where known, for programs that choose ports by them.
  std::string UsbId{};  // vendor:product in hex, e.g. "0403:6001"
  std::string SerialNumber{};
};

class PortSource {
 public:
  virtual ~PortSource() = default;
  // The ports present, in the source's own order. nullopt when the source itself cannot be
  // read (the registry key does not exist); an empty list when it holds no ports.
  virtual std::optional<std::vector<PortInfo>> ListPorts() = 0;
  // Why the last ListPorts passed over something that might have been a port (for example
  // a simulator link that is not the user's own), one line each; for a verbose listing.
  virtual std::vector<std::string> Notes() const { return {}; }
};

// The description of a Bluetooth serial port, on every system.
inline constexpr const char* kBluetoothDescription = "Bluetooth serial port";

// The parts of a description that are not empty, joined by ", ".
std::string JoinDescription(std::initializer_list<std::string> parts);

// The machine's ports: sysfs and the simulator announce folder on Linux, the registry on Windows.
std::unique_ptr<PortSource> MakeSystemPortSource();

// The folders whose entries come and go with the machine's ports, for a watch on them: /dev,
// /dev/serial/by-id and the simulator announce folder on Linux; none on Windows, where a
// window hears of devices by message.
std::vector<std::string> PortFolders();

// The folder in which a running tarnock-devsim announces its port with a link named after
// it: $TARNOCK_DEVSIM_DIR when set, else $XDG_RUNTIME_DIR/tarnock-devsim, else
// /tmp/tarnock-devsim-<uid>.
std::string SimulatorAnnounceDir();

}  // namespace tarnock
