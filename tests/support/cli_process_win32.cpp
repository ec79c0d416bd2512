#include <windows.h>

#include <stdexcept>

#include "support/cli_process.h"

namespace tarnock::test {
namespace {

HANDLE ToHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// One argument quoted as the C runtime's command line parser reads it back.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

std::filesystem::path BuildBinDir() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

std::filesystem::path ProgramPath(const std::string& name) {
  return BuildBinDir() / (name + ".exe");
}

CliProcess::CliProcess(const std::filesystem::path& programPath,
                       const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       bool terminal) {
  if (terminal) throw std::invalid_argument("no pseudo-terminal on Windows");
  const std::string program = programPath.string();
  std::string commandLine = Quoted(program);
  for (const std::string& arg : args) commandLine += " " + Quoted(arg);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    throw std::runtime_error("pipe failed");
  }
  // Only the child's ends are inherited.
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  const bool started = ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, cwd.string().c_str(), &startup, &info);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (!started) {
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    throw std::runtime_error("cannot start " + program);
  }
  ::CloseHandle(info.hThread);
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  out_ = reinterpret_cast<std::intptr_t>(outRead);
  err_ = reinterpret_cast<std::intptr_t>(errRead);
}

CliProcess::~CliProcess() {
  if (process_ != -1) {
    Kill();
    ::WaitForSingleObject(ToHandle(process_), INFINITE);
    ::CloseHandle(ToHandle(process_));
  }
  if (out_ != -1) ::CloseHandle(ToHandle(out_));
  if (err_ != -1) ::CloseHandle(ToHandle(err_));
}

bool CliProcess::Pump(int timeoutMs) {
  if (out_ == -1 && err_ == -1) return false;
  // Anonymous pipes cannot be waited on: look into them until something is there.
  const DWORD start = ::GetTickCount();
  std::intptr_t* pipes[2] = {&out_, &err_};
  std::string* texts[2] = {&result_.out, &result_.err};
  for (;;) {
    bool moved = false;
    for (int i = 0; i < 2; ++i) {
      if (*pipes[i] == -1) continue;
      DWORD ready = 0;
      const HANDLE pipe = ToHandle(*pipes[i]);
      if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr) && ready == 0) continue;
      char buffer[4096];
      DWORD got = 0;
      if (ready > 0 && ::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        texts[i]->append(buffer, got);
        // The results hold line ends as "\n", so that tests read alike everywhere.
        DropCarriageReturns(*texts[i]);
      } else {
        // The peek or the read failed: the program closed its end.
        ::CloseHandle(pipe);
        *pipes[i] = -1;
      }
      moved = true;
    }
    if (moved || ::GetTickCount() - start >= static_cast<DWORD>(timeoutMs)) return true;
    ::Sleep(1);
  }
}

bool CliProcess::Ended() {
  if (::WaitForSingleObject(ToHandle(process_), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  ::GetExitCodeProcess(ToHandle(process_), &code);
  ::CloseHandle(ToHandle(process_));
  process_ = -1;
  result_.status = static_cast<int>(code);
  return true;
}

void CliProcess::Kill() { ::TerminateProcess(ToHandle(process_), 1); }

}  // namespace tarnock::test
