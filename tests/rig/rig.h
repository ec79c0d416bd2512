// The rig's pieces a case is made of: the booted guest with the flash files its runs take, a
// simulated device behind QEMU's FTDI adapter, and tarnock-cli run in a folder of the guest.
// Shared by the rig's tests and its benchmark; every failure is a RigError that says what
// went wrong.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rig/guest.h"
#include "support/real_rig.h"

namespace tarnock::test {

// Frames the sample's run sends before it programs: the loader's version, its features and the
// first erase. Unplugged once they have come, a run is programming the application, before the
// external flash.
constexpr std::size_t kProgrammingFrames = 4;

// The guest's name of a port of QEMU's adapter with USB serial number `serial`.
std::string ById(const std::string& serial);

// The whole rig: the guest and the folder its runs share with the host. The guest's /rig holds
// the sample flash file for enable mode 05 and 07 in folders mode05 and mode07.
struct Rig {
  Rig();
  ~Rig();
  std::filesystem::path dir;
  std::unique_ptr<Guest> guest;
};

// A simulated device behind QEMU's FTDI adapter, plugged into the guest: tarnock-devsim on a
// pseudo-terminal of the host (its files in `dir`), QEMU's chip on its far end. Plugged in once
// udev has made its by-id link.
class Device {
 public:
  Device(Guest& guest, const std::filesystem::path& dir, const std::string& serial,
         std::vector<std::string> args = {});
  // Unplugs what is still plugged; a failure is told on stderr, as the next plug fails anyway.
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Every frame the device has taken in so far, hex, one a line.
  std::string FrameLog() const;
  std::size_t Frames() const;
  // Waits until `count` frames have reached the device.
  void WaitForFrames(std::size_t count);

  // Pulls the adapter out. The simulator holds still from just before until QEMU has
  // unplugged it: what a device says at that very moment is not tried.
  void Unplug();
  // Plugs the adapter back on the line it had.
  void Replug();

  // Ends the simulator and compares its memories with the sample's: "" when flashed exactly,
  // else what differs.
  std::string StopAndCompare();

 private:
  void WaitForPort();

  Guest& guest_;
  std::filesystem::path dir_;
  std::string id_;
  std::string serial_;
  std::unique_ptr<DevsimProcess> devsim_;
  bool plugged_ = false;
};

// tarnock-cli in the guest's folder `folder`, which holds the flash file of `mode` (05 or 07).
class GuestRun {
 public:
  GuestRun(Guest& guest, std::string folder, const std::string& mode = "05");

  // Runs tarnock-cli with `args` to its end.
  GuestResult Cli(const std::string& args);
  // Starts tarnock-cli with `args` in the background; Finish waits for its end.
  void Start(const std::string& args);
  // Waits until the background run has printed `text`; false once it ended without, or after
  // `timeout`.
  bool WaitForOutput(const std::string& text,
                     std::chrono::seconds timeout = std::chrono::seconds(60));
  // Sends the background run `signal` (a name kill knows: INT, STOP, CONT).
  void Signal(const std::string& signal);
  GuestResult Finish(std::chrono::seconds timeout = std::chrono::seconds(120));
  // Seconds from the kernel's word that the adapter of ttyUSB`n` was disconnected to the end of
  // the background run.
  double SecondsFromDisconnectToEnd(int n);
  // Kills a background run that has not ended.
  void Kill();

 private:
  Guest& guest_;
  std::string folder_;
};

}  // namespace tarnock::test
