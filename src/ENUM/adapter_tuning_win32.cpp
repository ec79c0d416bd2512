#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <algorithm>
#include <cctype>

#include "ENUM/adapter_tuning.h"

namespace tarnock {
namespace {

// Runs this program again with administrator rights, through the system's elevation prompt, to
// make the same change; true once it has ended. Only a plain port name (letters and digits, as
// the registry named it) goes on its command line.
bool RunElevated(const std::string& port, uint32_t ms) {
  if (port.empty() || !std::all_of(port.begin(), port.end(),
                                   [](unsigned char c) { return std::isalnum(c) != 0; })) {
    return false;
  }
  wchar_t exe[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return false;
  const std::wstring parameters = L"--tune-adapter " + std::wstring(port.begin(), port.end()) +
                                  L" --latency " + std::to_wstring(ms) + L" --elevated";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = exe;
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!::ShellExecuteExW(&info) || !info.hProcess) return false;
  ::WaitForSingleObject(info.hProcess, INFINITE);
  ::CloseHandle(info.hProcess);
  return true;
}

}  // namespace

Tuning TuneAdapter(const std::string& port, uint32_t ms, bool elevated) {
  const auto registry = MakeSystemRegistryReader();
  const auto writer = MakeSystemRegistryWriter();
  return TuneFtdiLatency(*registry, *writer, port, ms,
                         [&] { return !elevated && RunElevated(port, ms); });
}

}  // namespace tarnock
