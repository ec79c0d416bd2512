// Runs the built tarnock-cli (or another of the build's programs, from $TARNOCK_BIN_DIR) as a
// real process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnock::test {

// The folder of this build's programs: $TARNOCK_BIN_DIR (set by ctest), else bin/ beside the
// running program's folder.
std::filesystem::path BuildBinDir();

struct CliResult {
  int status = -1;  // exit status; -1 when it ended by a signal
  std::string out;
  std::string err;
};

// A running tarnock-cli (or `program`) in `cwd`, its stderr on a pipe, its stdout on a pipe
// or, with `terminal`, on a pseudo-terminal.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
             bool terminal = false, const std::string& program = "tarnock-cli");
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Reads stdout until it holds `text` or `timeoutMs` pass; true when found.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  void Signal(int signal);
  // Reads both pipes to their end and waits for the exit.
  CliResult Finish();

 private:
  // Reads what is there within `timeoutMs`; false at the end of both pipes.
  bool Pump(int timeoutMs);
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  CliResult result_;
};

// Runs tarnock-cli to its end.
CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 bool terminal = false);
// Runs one of the build's programs to its end.
CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd);

}  // namespace tarnock::test
