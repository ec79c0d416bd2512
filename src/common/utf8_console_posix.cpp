#include "common/utf8_console.h"

namespace tarnock {

void UseUtf8Console() {}

}  // namespace tarnock
