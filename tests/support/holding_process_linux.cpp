#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/holding_process.h"
#include "support/temp_path.h"

namespace tarnock::test {

namespace fs = std::filesystem;

// The holder's exit status when it could not start for a reason other than the port's open.
constexpr int kNotStarted = 126;

HoldingProcess::HoldingProcess(const std::string& port, const std::string& name, uid_t uid)
    : name_(name) {
  // A process is named after the file it runs: a link by that name to sleep, in a folder the
  // user it runs as may enter.
  dir_ = MakeTempDir("tarnock-holder");
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path program = dir_ / name;
  fs::create_symlink("/bin/sleep", program);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start sleep");
  if (pid_ == 0) {
    // The open's reason, as the exit status, where it fails.
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) ::_exit(errno < kNotStarted ? errno : kNotStarted);
    if (::dup2(fd, 0) < 0) ::_exit(kNotStarted);
    if (uid != ::getuid() && ::setuid(uid) != 0) ::_exit(kNotStarted);
    ::execl(program.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Started once it runs as itself with the port as its standard input.
  const std::string proc = "/proc/" + std::to_string(pid_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    struct stat input {
    }, device{};
    const bool holds = ::stat((proc + "/fd/0").c_str(), &input) == 0 &&
                       ::stat(port.c_str(), &device) == 0 && input.st_rdev == device.st_rdev;
    std::ifstream comm(proc + "/comm");
    std::string seen;
    std::getline(comm, seen);
    if (holds && seen == name.substr(0, 15)) break;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (std::chrono::steady_clock::now() > until || ended != 0) {
      const int code = ended == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : 0;
      if (ended == 0) {
        Stop();
      } else {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);  // its pid is no longer its own to signal
      }
      throw std::runtime_error("sleep holds no port" +
                               (code > 0 && code < kNotStarted
                                    ? ": " + port + ": " + std::strerror(code)
                                    : std::string()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

HoldingProcess::~HoldingProcess() { Stop(); }

void HoldingProcess::Stop() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string HoldingProcess::Named() const { return name_ + " (pid " + std::to_string(pid_) + ")"; }

}  // namespace tarnock::test
