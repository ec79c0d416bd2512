#include "support/cli_process.h"

#include <chrono>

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

CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 bool terminal) {
  return CliProcess(args, cwd, terminal).Finish();
}

CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd) {
  return CliProcess(ProgramPath(program), args, cwd).Finish();
}

}  // namespace tarnock::test
