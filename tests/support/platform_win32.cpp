#include "support/platform.h"

namespace tarnock::test {

const bool kHeldFilesRefuseReaders = true;

}  // namespace tarnock::test
