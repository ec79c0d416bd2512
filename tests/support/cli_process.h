// Runs the built tarnock-cli (from $TARNOCK_BIN_DIR) as a real process: fork and exec on
// POSIX (cli_process_posix.cpp), CreateProcess on Windows (cli_process_win32.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnock::test {

// The folder of this build's programs. POSIX: $TARNOCK_BIN_DIR (set by ctest), else bin/
// beside the running program's folder. Windows: the running program's folder, where the
// build puts tests and programs alike (ctest's paths are the build machine's).
std::filesystem::path BuildBinDir();

// This build's program `name` (tarnock-cli, tarnock-devsim): in BuildBinDir(), with the
// platform's suffix for programs (.exe on Windows).
std::filesystem::path ProgramPath(const std::string& name);

struct CliResult {
  int status = -1;  // exit status; -1 when it ended by a signal
  std::string out;  // line ends as "\n", also where the platform writes CR LF
  std::string err;
};

// A running tarnock-cli in `cwd`, its stderr on a pipe, its stdout on a pipe or, with
// `terminal`, on a pseudo-terminal (POSIX only) that is its stdin as well.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
             bool terminal = false);
  // The same for any `program`: Wine with tarnock-cli.exe, for example.
  CliProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& cwd, bool terminal = false);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Reads stdout until it holds `text` or `timeoutMs` pass; true when found.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  // What stdout has held so far, as WaitForOutput read it.
  const std::string& OutSoFar() const { return result_.out; }
  // Types `text` on the terminal as a user would (with `terminal` only; POSIX only).
  void Type(const std::string& text);
  // Sends `signal` (POSIX only); nothing once Finish has returned.
  void Signal(int signal);
  // Waits for the exit, reading both pipes, then reads what they still hold: programs it
  // started may keep the pipes open after its end (under Wine, the Wine server and desktop
  // do). With `limitMs` (>= 0), a program still running after that long is killed: its status
  // is then -1 and its err ends with a line that says so.
  CliResult Finish(int limitMs = -1);

 private:
  // Reads what is there within `timeoutMs`; false at the end of both pipes.
  bool Pump(int timeoutMs);
  // True once the program has ended; its exit status is then in the result.
  bool Ended();
  void Kill();
  // The process id on POSIX, the process handle on Windows; the read ends of its output.
  std::intptr_t process_ = -1;
  std::intptr_t out_ = -1;
  std::intptr_t err_ = -1;
  CliResult result_;
};

// Runs this build's program `program` (see ProgramPath) to its end.
CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd);

// Turns every CR LF of `text` into "\n": a Windows program's C runtime writes each "\n" of
// its text output as CR LF.
void DropCarriageReturns(std::string& text);

// Runs tarnock-cli to its end.
CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 bool terminal = false);

}  // namespace tarnock::test
