// Writing a flash image as the flash file that LoadFlashFile reads back.
#pragma once

#include <string>

#include "image/flash_image.h"

namespace tarnock::pack {

// Writes `image` to `path` (created, or emptied) through the keyed text writer, in the order
// the load reads it, so the load passes through the file once: Flash (Generator, Projectname,
// Date, the four requirements), Device (ErasePageSize, EnableByMaster, EnableModes, Areas),
// each area (Entries, Critical, its lines "AAAA DD DD ..."), and, when the generator is
// kExternalGenerator, eStor1 (ErasePageSize, SATenable, the lines "AAAAAAAA DD ..." as
// D000000 on, and the end mark). `image` must fit its tables (ImageProblems holds none of
// their limits). False with "cannot be written" in `error` (the caller names the file and,
// having created it, the reasons people meet: a missing folder or no permission).
bool WriteFlashFile(const FlashImage& image, const std::string& path, std::string& error);

// The first difference between `written` and `loaded` (a header value, an area's line or an
// external line), as one English line; empty when the load gave back what was written.
std::string ImageDifference(const FlashImage& written, const FlashImage& loaded);

}  // namespace tarnock::pack
