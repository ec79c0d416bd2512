// The flash-file load's contract, checked for whatever file it is given.
#pragma once

#include "Flash_MainUnit/Flash_MainUnit.h"
#include "fFileAccess/fFileAccess.h"
#include "fQuickIni/fQuickIni.h"
#include "fuzz_support.h"
#include "support/scripted_comm.h"
#include "support/window.h"

namespace tarnock::fuzz {

// One window per process: every load empties the image first.
class LoadChecker {
 public:
  // Loads `text` as a flash file and checks what the run relies on: a known result, the file
  // never left held, an image the tables hold, and an image check that never fails to say why.
  void Check(std::string_view text) {
    WriteFile(path_, text);
    TForm1& form = *window_.form;
    uint16_t code = 0;
    try {
      code = form.INI_Load(path_, form.FlashData);
    } catch (const vcl::EConvertError&) {
      form.Ini->Close();  // as the run does after a text that is no number
      return;
    }
    FUZZ_CHECK(code == 0 || code == 200 || code == 201 || code == 202);
    TFileAccess probe;
    FUZZ_CHECK(probe.OpenFile(path_, 1) == 0);  // nobody holds the file any more
    probe.CloseFile();
    if (code != 0) return;
    const std::vector<std::string> problems = form.INI_ImageProblems();
    for (const std::string& line : problems) FUZZ_CHECK(!line.empty());
    FUZZ_CHECK(form.FlashData.Areas <= kMaxAreas);
    for (const TFlashArea& area : form.FlashData.Area) FUZZ_CHECK(area.Entries <= kMaxAreaEntries);
    FUZZ_CHECK(form.StorCount >= 0 && form.StorCount <= kMaxStorEntries);
    // The count is the last end mark's key number; one before it must be refused.
    FUZZ_CHECK(form.StorFirstEndMark <= form.StorCount);
    if (form.StorFirstEndMark >= 0 && form.StorFirstEndMark < form.StorCount) {
      FUZZ_CHECK(!problems.empty());
    }
  }

 private:
  std::string path_ = ScratchPath("FLASH.DAT");
  VirtualClock clock_;
  test::ScriptedComm comm_{clock_, [](const std::string&) { return std::vector<test::Chunk>{}; }};
  test::TestWindow window_{comm_, clock_};
};

}  // namespace tarnock::fuzz
