// Another program that holds a port without locking it, as a terminal program or a getty
// does: `sleep` with the port open as its standard input.
#pragma once

#include <sys/types.h>

#include <string>

namespace tarnock::test {

class HoldingProcess {
 public:
  // Starts the holder and returns once it has the port open.
  explicit HoldingProcess(const std::string& port);
  ~HoldingProcess();
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  pid_t pid() const { return pid_; }
  // How the port's users are told of it: "sleep (pid 4711)".
  std::string Named() const;

 private:
  pid_t pid_ = -1;
};

}  // namespace tarnock::test
