#include <cstdlib>

#include "ENUM/port_source.h"
#include "ENUM/sysfs_ports.h"

namespace tarnock {

std::string SimulatorAnnounceDir() {
  // An empty variable counts as unset, as the shell's defaults treat it.
  if (const char* dir = std::getenv("TARNOCK_DEVSIM_DIR"); dir && *dir) return dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/tarnock-devsim";
  }
  return DefaultAnnounceDir();
}

}  // namespace tarnock
