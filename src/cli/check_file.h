// --check-file: a flash file described without a device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "signature/trust.h"

namespace tarnock::cli {

// The enable modes of a flash file's list as a run reads it. A pair that is no number ends the
// list; the run meets it as a conversion error.
std::vector<uint16_t> ListedEnableModes(const std::string& text);

// Takes `path` as a run takes its flash file under `keys`, touching no port, and prints its
// signature (and which key folders or files were passed over), what it holds, what a run
// would refuse and why, and the expected run time per listed enable mode: as text on stdout,
// or with `json` as one JSON object. Returns the code a run would end its load with (0,
// 200-202, 211), or kConversionError. A file a run refuses for its signature is described all
// the same.
int CheckFile(const std::string& path, const TrustedKeys& keys, bool json);

}  // namespace tarnock::cli
