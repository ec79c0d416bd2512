// The port-source seam behind EnumCOMPorts: where the names of the machine's serial ports
// come from (Linux sysfs plus announced simulator ports, the Windows registry, or a list), what
// each port is, and the machine's comm API with the lookup of an adapter's latency timer that
// goes with the system's ports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fSyncSer32/adapter_latency.h"

namespace tarnock {

class CommApi;

// How a port is attached, as far as its system tells.
enum class PortKind {
  Unknown,    // the system does not tell (Windows tells only USB and Bluetooth ports apart)
  Usb,        // a USB device: an adapter, or a device's own USB port (CDC ACM)
  BuiltIn,    // a UART of the machine itself, on the platform, PnP, ACPI or AMBA bus
  Pci,        // a UART on a PCI card
  Serial,     // a UART on another bus, or on one the system does not name
  Bluetooth,  // a Bluetooth serial port: an rfcomm binding, a port of the Bluetooth enumerator
  Simulator,  // the port of a running tarnock-devsim, announced in its folder
};

// Every field has its default, so that a source or a test names only the fields it knows.
struct PortInfo {
  std::string Name{};  // the text SetPort and Open accept: ttyUSB0, COM3, or a path
  PortKind Kind = PortKind::Unknown;
  // What the port is, for a person choosing among ports: DescribePort's text where a system
  // source lists it; empty when the system tells nothing.
  std::string Description{};
  std::string ById{};  // a link to the port that survives a replug, e.g. /dev/serial/by-id/...
  uint32_t LatencyTimerMs = 0;  // the USB adapter's latency timer where its driver shows one
  // The USB device's ids and serial number where known, for programs that choose ports by them.
  std::string UsbId{};  // vendor:product in hex, e.g. "0403:6001"
  std::string SerialNumber{};
  // Where the USB device sits on the machine's USB tree: its interface as the system names it
  // (bus, hub ports, configuration and interface: "1-1.2:1.0"), and the port within it where
  // the driver numbers them ("-port0"). The same when a device is plugged into the same socket
  // again, whatever name its port is given then.
  std::string UsbPath{};
};

// What shows that two listings of ports name the same device.
enum class SameDeviceBy {
  None,       // nothing does, or they are not the same
  UsbSerial,  // the USB serial number, with the same USB ids and interface
  UsbPath,    // the place on the USB tree, with the same USB ids, where a serial number is missing
};

// Whether the port `now` holds the device that the port `was` held: the same USB serial number
// (and USB ids and interface), or, where either lacks a serial number, the same UsbPath and USB
// ids. Two serial numbers that differ are two devices, wherever they sit.
SameDeviceBy SameDevice(const PortInfo& was, const PortInfo& now);

// The first of `ports` that holds the device `was` held (SameDevice), or nullptr.
const PortInfo* FindSameDevice(const std::vector<PortInfo>& ports, const PortInfo& was);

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

// The ports of `source` sorted by name, as the window lists them (its first is the default
// port); nullopt when the source cannot be read.
std::optional<std::vector<PortInfo>> SortedPorts(PortSource& source);

// The texts a system tells about a port's device besides its kind, USB id and serial number,
// each as the system tells it; empty where it tells none.
struct PortTexts {
  std::string FriendlyName{};  // the system's own name for the port: "USB Serial Port (COM5)"
  std::string Maker{};         // "FTDI"
  std::string Product{};       // the USB device's product text: "FT232R USB UART"
  std::string Driver{};        // the driver that serves the port: "ftdi_sio"
};

// What `port` is, for a person choosing among ports, from its Kind, UsbId and SerialNumber and
// the system's `texts`: the parts that are not empty, joined by ", ", in this order: the
// friendly name; the product led by its maker (or the maker alone); "USB <UsbId>" for a USB
// port, else the kind in words ("built-in serial port", "PCI serial port", "serial port",
// "Bluetooth serial port", "Tarnock device simulator"; none for Unknown); "serial <number>";
// "driver <name>". Examples: "FTDI FT232R USB UART, USB 0403:6001, serial A9A5ZL3Q, driver
// ftdi_sio" (Linux), "USB Serial Port (COM5), FTDI, USB 0403:6001, serial A9A5ZL3Q" (Windows).
std::string DescribePort(const PortInfo& port, const PortTexts& texts);

// What tells ports apart: names with the same identity open the same device. On Linux the
// device number of the character device that `name` resolves to, links followed (a bare name
// such as ttyUSB0 lies under /dev), as "char device 188:0"; empty when it leads to no character
// device (no such file), so that the run says what is wrong with it. On Windows the name
// upper-cased, as COM names are.
std::string PortIdentity(const std::string& name);

// What tells one plugging-in of a device from the next: its PortIdentity and, on Linux, the
// inode number of its node, which the kernel makes anew each time the adapter is plugged in.
// A device unplugged and plugged back between two looks at the port list thus still comes back
// as new. Empty when PortIdentity is. On Windows the identity alone.
std::string PortAppearance(const std::string& name);

// The name a person would pick for one device listed under `names` (not empty): its by-id link
// where one of them has one, else the link a simulator is announced by, else the port's name;
// the least in name order among equals, so that the choice does not hang on the list's order.
std::string PreferredPortName(const std::vector<PortInfo>& names);

// The machine's ports: sysfs and the simulator announce folder on Linux, the registry on Windows.
std::unique_ptr<PortSource> MakeSystemPortSource();

// The machine's lookup of an adapter's latency timer: sysfs `latency_timer` on Linux
// (SysfsLatencyLookup), the FTDI driver's settings in the registry on Windows
// (FtdiLatencyLookup).
LatencyLookup SystemLatencyLookup();

// The machine's comm API (MakeNativeCommApi) with SystemLatencyLookup: on Linux the timer is
// read after the port's request for low latency. An instance serves one thread at a time.
std::unique_ptr<CommApi> MakeSystemCommApi();

// The folders whose entries come and go with the machine's ports, for a watch on them: /dev,
// /dev/serial/by-id and the simulator announce folder on Linux; none on Windows, where a
// window hears of devices by message.
std::vector<std::string> PortFolders();

// The folder in which a running tarnock-devsim announces its port with a link named after
// it: $TARNOCK_DEVSIM_DIR when set, else $XDG_RUNTIME_DIR/tarnock-devsim, else
// /tmp/tarnock-devsim-<uid>.
std::string SimulatorAnnounceDir();

}  // namespace tarnock
