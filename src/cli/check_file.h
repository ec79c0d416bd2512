// --check-file: a flash file described without a device.
#pragma once

#include <string>

#include "signature/trust.h"

namespace tarnock::cli {

// Prints what CheckFlashFile says of `path` under `keys`: as text on stdout (which key folders
// or files were passed over included; the reason on stderr when it cannot be loaded), or with
// `json` as one JSON object. Returns the code a run would end its load with (0, 200-202, 211),
// or kConversionError.
int CheckFile(const std::string& path, const TrustedKeys& keys, bool json);

}  // namespace tarnock::cli
