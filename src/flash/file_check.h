// A flash file described without a device, as --check-file shows it and the library hands it
// to programs: taken as a run takes its flash file, touching no port.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "signature/trust.h"

namespace tarnock {

// The enable modes of a flash file's list as a run reads it. A pair that is no number ends the
// list; the run meets it as a conversion error.
std::vector<uint16_t> ListedEnableModes(const std::string& text);

struct FileCheck {
  // The code a run would end its load with (0, 200-202, 211), or kConversionError.
  int status = 0;
  // What the file holds (texts UTF-8): its signature, project and requirements, enable modes
  // with the expected run time of each, areas, external flash, what a run would refuse and why,
  // and "status"; only "file", "status" and "error" when it cannot be loaded. The object
  // --check-file --json prints.
  nlohmann::ordered_json description;
};

// Takes `path` as a run takes its flash file under `keys`. A file a run refuses for its
// signature is described all the same.
FileCheck CheckFlashFile(const std::string& path, const TrustedKeys& keys);

}  // namespace tarnock
