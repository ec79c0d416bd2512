#include "cli/check_file.h"

namespace tarnock::cli {

int CheckFile(const std::string&, bool) { return 0; }

}  // namespace tarnock::cli
