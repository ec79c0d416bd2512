#include <windows.h>

#include "cli/run_record.h"

namespace tarnock::cli {

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return SystemTextToUtf8(std::string(name, size));
}

}  // namespace tarnock::cli
