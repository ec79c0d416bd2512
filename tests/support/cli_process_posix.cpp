#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/cli_process.h"

namespace tarnock::test {

std::filesystem::path BuildBinDir() {
  if (const char* dir = std::getenv("TARNOCK_BIN_DIR")) return dir;
  // Benchmarks live in bench/ beside bin/.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

std::filesystem::path ProgramPath(const std::string& name) { return BuildBinDir() / name; }

CliProcess::CliProcess(const std::filesystem::path& programPath,
                       const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       bool terminal) {
  const std::string program = programPath.string();
  int out[2], err[2];
  const bool opened =
      terminal ? openpty(&out[0], &out[1], nullptr, nullptr, nullptr) == 0 : pipe(out) == 0;
  if (!opened || pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (terminal) dup2(out[1], STDIN_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (chdir(cwd.c_str()) == 0) execv(program.c_str(), argv.data());
    _exit(127);
  }
  process_ = pid;
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

CliProcess::~CliProcess() {
  if (process_ > 0) {
    Kill();
    waitpid(static_cast<pid_t>(process_), nullptr, 0);
  }
  if (out_ >= 0) close(static_cast<int>(out_));
  if (err_ >= 0) close(static_cast<int>(err_));
}

bool CliProcess::Pump(int timeoutMs) {
  pollfd fds[2] = {{static_cast<int>(out_), POLLIN, 0}, {static_cast<int>(err_), POLLIN, 0}};
  if (out_ < 0 && err_ < 0) return false;
  if (poll(fds, 2, timeoutMs) <= 0) return true;
  std::intptr_t* fdOf[2] = {&out_, &err_};
  std::string* textOf[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
    char buffer[4096];
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      textOf[i]->append(buffer, static_cast<size_t>(got));
    } else {
      close(fds[i].fd);
      *fdOf[i] = -1;
    }
  }
  return true;
}

void CliProcess::Type(const std::string& text) {
  if (write(static_cast<int>(out_), text.data(), text.size()) !=
      static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot type into the terminal");
  }
}

void CliProcess::Signal(int signal) {
  // Once Finish has reaped it there is no pid: kill(-1) would signal every process we may.
  if (process_ > 0) kill(static_cast<pid_t>(process_), signal);
}

bool CliProcess::Ended() {
  int status = 0;
  const pid_t ended = waitpid(static_cast<pid_t>(process_), &status, WNOHANG);
  if (ended == 0) return false;
  process_ = -1;
  result_.status = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

void CliProcess::Kill() { kill(static_cast<pid_t>(process_), SIGKILL); }

}  // namespace tarnock::test
