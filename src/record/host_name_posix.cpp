/*
 * Reads the host name into a zeroed buffer whose last byte stays the terminator; empty on failure.
 */
#include <limits.h>
#include <unistd.h>

#include "record/run_record.h"

namespace tarnock {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace tarnock
