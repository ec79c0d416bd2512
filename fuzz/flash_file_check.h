// The flash-file load's contract, checked for whatever file it is given.
#pragma once

#include <memory>

#include "fFileAccess/fFileAccess.h"
#include "fQuickIni/fQuickIni.h"
#include "fuzz_support.h"
#include "image/flash_image.h"
#include "vcl/vcl.h"

namespace tarnock::fuzz {

// One image per process: every load empties it first.
class LoadChecker {
 public:
  // Loads `text` as a flash file and checks what the run relies on: a known result, the file
  // never left held, an image the tables hold, and an image check that never fails to say why.
  void Check(std::string_view text) {
    WriteFile(path_, text);
    FlashImage& image = *image_;
    uint16_t code = 0;
    bool converted = true;
    try {
      code = LoadFlashFile(ini_, path_, image);
    } catch (const vcl::EConvertError&) {
      converted = false;
    }
    TFileAccess probe;
    FUZZ_CHECK(probe.OpenFile(path_, 1) == 0);  // nobody holds the file any more, whatever the end
    probe.CloseFile();
    if (!converted) return;
    FUZZ_CHECK(code == 0 || code == 200 || code == 201 || code == 202);
    if (code != 0) return;
    const std::vector<std::string> problems = ImageProblems(image);
    for (const std::string& line : problems) FUZZ_CHECK(!line.empty());
    FUZZ_CHECK(image.Areas <= kMaxAreas);
    for (const TFlashArea& area : image.Area) FUZZ_CHECK(area.Entries <= kMaxAreaEntries);
    FUZZ_CHECK(image.StorCount >= 0 && image.StorCount <= kMaxStorEntries);
    // The count is the last end mark's key number; one before it must be refused.
    FUZZ_CHECK(image.StorFirstEndMark <= image.StorCount);
    if (image.StorFirstEndMark >= 0 && image.StorFirstEndMark < image.StorCount) {
      FUZZ_CHECK(!problems.empty());
    }
  }

 private:
  std::string path_ = ScratchPath("FLASH.DAT");
  TfQIni ini_;
  const std::unique_ptr<FlashImage> image_ = std::make_unique<FlashImage>();
};

}  // namespace tarnock::fuzz
