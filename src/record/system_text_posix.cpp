/*
 * Passes system texts through unchanged, taking them to be UTF-8 already.
 */
#include "record/run_record.h"

namespace tarnock {

std::string SystemTextToUtf8(const std::string& text) { return text; }

}  // namespace tarnock
