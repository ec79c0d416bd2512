#include "cli/run_record.h"

namespace tarnock::cli {

std::string SystemTextToUtf8(const std::string& text) { return text; }

}  // namespace tarnock::cli
