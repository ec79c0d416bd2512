#include "support/platform.h"

namespace tarnock::test {

const bool kHeldFilesRefuseReaders = false;

}  // namespace tarnock::test
