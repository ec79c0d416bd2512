#include "support/cli_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace tarnock::test {

std::filesystem::path BuildBinDir() {
  if (const char* dir = std::getenv("TARNOCK_BIN_DIR")) return dir;
  // Benchmarks live in bench/ beside bin/.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

CliProcess::CliProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       bool terminal, const std::string& name) {
  const std::string program = (BuildBinDir() / name).string();
  int out[2], err[2];
  const bool opened =
      terminal ? openpty(&out[0], &out[1], nullptr, nullptr, nullptr) == 0 : pipe(out) == 0;
  if (!opened || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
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
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

bool CliProcess::Pump(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) return false;
  if (poll(fds, 2, timeoutMs) <= 0) return true;
  int* fdOf[2] = {&outFd_, &errFd_};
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

bool CliProcess::WaitForOutput(const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (result_.out.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end || !Pump(10)) return false;
  }
  return true;
}

void CliProcess::Signal(int signal) { kill(pid_, signal); }

CliResult CliProcess::Finish() {
  while (Pump(1000)) {
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result_;
}

CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 bool terminal) {
  return CliProcess(args, cwd, terminal).Finish();
}

CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd) {
  return CliProcess(args, cwd, false, program).Finish();
}

}  // namespace tarnock::test
