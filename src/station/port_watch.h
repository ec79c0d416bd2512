// What the station needs of the system to see devices come and go: a wait that ends when the
// port list may have changed, so that it looks at the list only then (and now and again).
#pragma once

#include <memory>

namespace tarnock {

class PortWatch {
 public:
  virtual ~PortWatch() = default;
  // Waits up to `timeoutMs`; true when the port list may have changed meanwhile.
  virtual bool Wait(int timeoutMs) = 0;
};

// Linux: inotify on /dev, /dev/serial/by-id and the simulators' announce folder. Windows: a
// change notification on the registry key that lists the serial ports.
std::unique_ptr<PortWatch> MakePortWatch();

}  // namespace tarnock
