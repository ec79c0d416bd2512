/*
 * Answers a tuning request on Linux by reading alone: it works out the port's tty name, looks up
 * its timer in sysfs and reports success whether or not one is found.
 */
#include <filesystem>

#include "ENUM/adapter_tuning.h"
#include "ENUM/sysfs_ports.h"
#include "common/translate.h"

namespace tarnock {

Tuning TuneAdapter(const std::string& port, uint32_t, bool) {
  namespace fs = std::filesystem;
  // The tty's name in sysfs is the name of the device the port's name resolves to.
  std::error_code error;
  // A bare ttyUSB0 becomes /dev/ttyUSB0; a name with a slash is taken as a path already.
  const fs::path device =
      port.find('/') == std::string::npos ? fs::path("/dev") / port : fs::path(port);
  const fs::path resolved = fs::canonical(device, error);
  // When the path does not resolve, its own last part serves as the name, so the message still has
  // one to show.
  const std::string name = (error ? device : resolved).filename().string();
  const uint32_t ms = SysfsLatencyTimer("/sys", name);
  return {true,
          {N_("Nothing to change on Linux: tarnock-cli asks the serial driver for low latency each "
              "time it opens a port, which runs an FTDI adapter's timer at 1 ms for the run."),
           ms ? Format("The driver's latency timer of %s now: %s ms.", {name, std::to_string(ms)})
              : Format("%s shows no latency timer (no USB serial adapter's port, or its driver "
                       "keeps none).",
                       {name})}};
}

}  // namespace tarnock
