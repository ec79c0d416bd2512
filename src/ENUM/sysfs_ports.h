// The port sources behind MakeSystemPortSource and the latency timer lookup behind
// MakeSystemCommApi, open to tests that bring their own folders, and the announce folder check
// the simulator shares with them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ENUM/port_source.h"

namespace tarnock {

// Linux: the serial ports the kernel registered under `sysfsRoot`/class/tty (normally
// "/sys"), plus the simulator ports announced in `announceDir`. A port is listed when its tty
// entry has a `device` link (or is an rfcomm binding) and, where the serial core reports a UART
// type, that type is not 0: the kernel sets 0 for a port it reserved but found no UART behind
// (the legacy ttyS0-ttyS31). The description of a USB port comes from the nearest USB device
// above it ("FTDI FT232R USB UART, USB 0403:6001, serial A9A5ZL3Q, driver ftdi_sio"), of any
// other from its driver and bus ("built-in serial port, driver serial8250"); an rfcomm binding
// is a "Bluetooth serial port". An announced port is listed by the link's full path, as a
// "Tarnock device simulator" with the serial number its link's name carries
// (AnnounceLinkName), only when OpenAnnounceDir accepts the folder and the entry is a
// link owned by the user that points at a pseudo-terminal slave; Notes() says why an existing
// folder or an entry in it was passed over. ListPorts gives nullopt only when neither folder
// can be read. Both folders are read afresh on every call.
// ById is the link in `devRoot`/serial/by-id (normally "/dev") that points at the port;
// LatencyTimerMs the adapter's `latency_timer` where its driver shows one (FTDI-class). Each
// port has its kind: Usb, else BuiltIn, Pci or Serial by its bus; Bluetooth for an rfcomm
// binding, Simulator for an announced port.
std::unique_ptr<PortSource> MakeSysfsPortSource(std::filesystem::path sysfsRoot,
                                                std::filesystem::path announceDir,
                                                std::filesystem::path devRoot = "/dev");

// The latency timer (ms) that the sysfs tree at `sysfsRoot` shows for the tty `name` (ttyUSB0);
// 0 where it shows none.
uint32_t SysfsLatencyTimer(const std::filesystem::path& sysfsRoot, const std::string& name);

// The lookup for the POSIX comm API: SysfsLatencyTimer of the tty a device path resolves to,
// read when the lookup is asked (after the port's request for low latency, while it is open),
// with the words telling the user to write 1 to that tty's `latency_timer`.
LatencyLookup SysfsLatencyLookup(std::filesystem::path sysfsRoot);

// Opens `dir` as an announce folder, not following it when it is a symbolic link, and checks
// the folder as opened: owned by the effective user and writable by neither group nor others.
// The descriptor (close-on-exec), or -1 with `why` saying why the folder is not used (for
// example "it is owned by another user (uid 65534)") and errno ENOENT when it does not exist.
int OpenAnnounceDir(const std::filesystem::path& dir, std::string& why);

// The announce folder to use when no environment variable names one (per user).
std::string DefaultAnnounceDir();

// The name of a simulator's link to its pseudo-terminal `slavePath` (/dev/pts/5: devsim-pts5).
// With `serialNumber` (letters and digits), the name carries it after an "@"
// (devsim-pts5@A1B2), and the listing gives the port that USB serial number, as a device with
// its own USB serial number has.
std::string AnnounceLinkName(const std::string& slavePath, const std::string& serialNumber);

}  // namespace tarnock
