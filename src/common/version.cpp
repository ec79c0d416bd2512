/*
 * Hands out the version string compiled in as TARNOCK_VERSION.
 */
#include "common/version.h"

namespace tarnock {

const char* Version() { return TARNOCK_VERSION; }

}  // namespace tarnock
