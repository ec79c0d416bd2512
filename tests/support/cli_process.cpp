#include "support/cli_process.h"

#include <chrono>
#include <thread>

namespace tarnock::test {

void DropCarriageReturns(std::string& text) {
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
}

CliProcess::CliProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       bool terminal)
    : CliProcess(ProgramPath("tarnock-cli"), args, cwd, terminal) {}

bool CliProcess::WaitForOutput(const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (result_.out.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end || !Pump(10)) return false;
  }
  return true;
}

CliResult CliProcess::Finish(int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  bool killed = false;
  while (!Ended()) {
    if (limitMs >= 0 && !killed && std::chrono::steady_clock::now() >= end) {
      Kill();
      killed = true;
    }
    if (!Pump(50)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // All it wrote is in the pipes by now.
  size_t had = 0;
  do {
    had = result_.out.size() + result_.err.size();
  } while (Pump(0) && result_.out.size() + result_.err.size() != had);
  if (killed) {
    result_.status = -1;
    result_.err += "(killed: still running after " + std::to_string(limitMs) + " ms)\n";
  }
  return result_;
}

CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 bool terminal) {
  return CliProcess(args, cwd, terminal).Finish();
}

CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd) {
  return CliProcess(ProgramPath(program), args, cwd).Finish();
}

}  // namespace tarnock::test
