// A USB serial adapter unplugged while the run programs, through the Linux kernel's own FTDI
// driver in the rig's virtual machine: the run must end within 0.5 s of the kernel's word that
// the adapter was disconnected, naming the lost port. Both times are the guest's clock. The
// guest is emulated in software, so every figure carries the emulation's slowness too.
#include <algorithm>
#include <cstdio>
#include <string>

#include "rig/rig.h"

namespace {

constexpr double kLimitSeconds = 0.5;
constexpr int kRuns = 5;

}  // namespace

int main() {
  using namespace tarnock::test;
  try {
    Rig rig;
    double worst = 0;
    for (int i = 1; i <= kRuns; ++i) {
      const std::string serial = "BENCH" + std::to_string(i);
      Device device(*rig.guest, rig.dir / serial, serial);
      GuestRun run(*rig.guest, "/tmp/" + serial);
      run.Start("--port /dev/ttyUSB0");
      device.WaitForFrames(kProgrammingFrames);
      device.Unplug();
      const GuestResult result = run.Finish();
      if (result.out.find("/dev/ttyUSB0 was lost") == std::string::npos) {
        std::fprintf(stderr, "rig unplug: the run did not name the lost port:\n%s\n",
                     result.out.c_str());
        return 1;
      }
      const double seconds = run.SecondsFromDisconnectToEnd(0);
      std::printf("rig unplug: run %d ended %.1f ms after the disconnect (code %d)\n", i,
                  seconds * 1000, result.status);
      worst = std::max(worst, seconds);
    }
    std::printf("rig unplug: worst %.1f ms from the disconnect to the end, limit %.0f ms\n",
                worst * 1000, kLimitSeconds * 1000);
    std::printf("rig unplug: ratio %.3f\n", worst / kLimitSeconds);
  } catch (const RigError& e) {
    std::fprintf(stderr, "rig unplug: %s\n", e.what());
    return 1;
  }
  return 0;
}
