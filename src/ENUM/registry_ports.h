// The Windows port source, open to tests that bring their own registry: the values of
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, one per port a driver registered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ENUM/port_source.h"

namespace tarnock {

// The key under HKEY_LOCAL_MACHINE whose values name the serial ports present.
inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Registry value types, as the registry stores them.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegDword = 4;

struct RegistryValue {
  std::string name;
  uint32_t type = 0;
  std::string data;  // the stored bytes; text keeps its terminating zero where it was stored
};

// The registry seam: reading one key under HKEY_LOCAL_MACHINE.
class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  // Every value of `key`, in the registry's enumeration order; nullopt when the key does not
  // exist or cannot be opened.
  virtual std::optional<std::vector<RegistryValue>> Values(const std::string& key) = 0;
  // The names of the subkeys of `key`; nullopt when the key does not exist or cannot be opened.
  virtual std::optional<std::vector<std::string>> Subkeys(const std::string& key) = 0;
};

// The machine's registry (Windows only).
std::unique_ptr<RegistryReader> MakeSystemRegistryReader();

// The registry seam for writing: one DWORD value of a key under HKEY_LOCAL_MACHINE.
class RegistryWriter {
 public:
  virtual ~RegistryWriter() = default;
  // Sets `name` of `key` to `value`; 0 on success, else the system's error code
  // (kRegAccessDenied when the user may not change the key).
  virtual uint32_t SetDword(const std::string& key, const std::string& name, uint32_t value) = 0;
};

inline constexpr uint32_t kRegAccessDenied = 5;  // ERROR_ACCESS_DENIED

// The machine's registry for writing (Windows only).
std::unique_ptr<RegistryWriter> MakeSystemRegistryWriter();

// One port of the FTDI driver, from its instance's Device Parameters under
// SYSTEM\CurrentControlSet\Enum\FTDIBUS, which the driver reads when the device starts.
struct FtdiPort {
  std::string name;                      // its PortName, e.g. "COM5"
  std::string key;                       // that Device Parameters key
  std::optional<uint32_t> latencyTimer;  // its LatencyTimer (ms), where it holds one
};

// Every FTDI port the registry holds, in its enumeration order.
std::vector<FtdiPort> FtdiPorts(RegistryReader& registry);

// The latency timer (ms) that the FTDI driver's settings give each of its ports, by port name:
// the values PortName and LatencyTimer (a DWORD) of every instance's Device Parameters under
// SYSTEM\CurrentControlSet\Enum\FTDIBUS. The driver runs the adapter's timer at that value
// while a port is open, whatever the program asks.
std::map<std::string, uint32_t> FtdiLatencyTimers(RegistryReader& registry);

// The lookup for the Windows comm API: the latency timer FtdiLatencyTimers finds in `registry`
// for the port of a device path (\\.\COM5), read afresh at each open, with where in Device
// Manager the user lowers it; none (0 ms, no words) for a port without a timer above 0.
LatencyLookup FtdiLatencyLookup(std::shared_ptr<RegistryReader> registry);

// One device of the Plug and Play device list's Ports class, as the system reports it.
struct PnpPort {
  std::string PortName;                  // its device key's value PortName, e.g. "COM5"
  std::string InstanceId;                // e.g. FTDIBUS\VID_0403+PID_6001+A9A5ZL3QA\0000
  std::string FriendlyName;              // e.g. "USB Serial Port (COM5)"
  std::string Maker;                     // e.g. "FTDI"
  std::vector<std::string> HardwareIds;  // e.g. FTDIBUS\COMPORT&VID_0403&PID_6001
};

// The device-list seam: the Ports class of the Plug and Play device list.
class PnpDeviceList {
 public:
  virtual ~PnpDeviceList() = default;
  // The devices of the Ports class present; empty when the list cannot be read.
  virtual std::vector<PnpPort> Ports() = 0;
};

// The machine's device list (Windows only).
std::unique_ptr<PnpDeviceList> MakeSystemPnpDeviceList();

// What a person is told about `port`: DescribePort's text for a port of kind Usb (a hardware
// id names its vendor and product), Bluetooth (the Bluetooth enumerator's) or else Unknown,
// with its friendly name, its maker and the serial number its instance id carries.
std::string DescribePnpPort(const PnpPort& port);

// One port per text value of the key, named by its data, in enumeration order; values of
// other types name no port. nullopt when the key cannot be read. A port carries the kind, USB
// id, serial number and description of the device in `devices` whose PortName is its name, and
// an FTDI port its latency timer.
std::unique_ptr<PortSource> MakeRegistryPortSource(std::unique_ptr<RegistryReader> registry,
                                                   std::unique_ptr<PnpDeviceList> devices);

}  // namespace tarnock
