/*
 * Reads the computer name, cut to the length the call reports, through SystemTextToUtf8; empty on
 * failure.
 */
#include <windows.h>

#include "record/run_record.h"

namespace tarnock {

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return SystemTextToUtf8(std::string(name, size));
}

}  // namespace tarnock
