#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/holding_process.h"

extern char** environ;

namespace tarnock::test {

HoldingProcess::HoldingProcess(const std::string& port) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK, 0);
  char program[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {program, seconds, nullptr};
  const int spawned = posix_spawnp(&pid_, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start sleep");
  // Started once it runs as itself with the port as its standard input.
  const std::string proc = "/proc/" + std::to_string(pid_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    struct stat input {
    }, device{};
    const bool holds = ::stat((proc + "/fd/0").c_str(), &input) == 0 &&
                       ::stat(port.c_str(), &device) == 0 && input.st_rdev == device.st_rdev;
    std::ifstream comm(proc + "/comm");
    std::string name;
    std::getline(comm, name);
    if (holds && name == "sleep") break;
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("sleep holds no port");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

HoldingProcess::~HoldingProcess() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string HoldingProcess::Named() const { return "sleep (pid " + std::to_string(pid_) + ")"; }

}  // namespace tarnock::test
