// Every text of the Win32 window seen whole in each language at each scaling: the pages'
// captions and buttons and each text the status and port description labels get during a
// whole run, measured in the window's fonts against their controls.
#include <gtest/gtest.h>

#include "native.h"
#include "support/window_texts.h"
#include "winface/box_watcher.h"
#include "winface/wizard.h"

namespace tarnock::test {
namespace {

TEST(TextFit, EveryTextOfAWholeRunFitsItsControlInEachLanguageAndScaling) {
  for (const SeenInLanguage& c : kSeenInEachLanguage) {
    for (const int dpi : {96, 144, 192}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.language)) + " at " + std::to_string(dpi));
      const InLanguage language(c.language);
      SimulatedFlash platform;
      winface::Wizard wizard(platform.clock, platform.comm, platform.ports);
      winface::BoxWatcher watcher([](WindowHandle) {});
      if (dpi != wizard.view.Dpi()) MoveToDpi(wizard.view.Window(), dpi);
      wizard.view.ShowCentred();
      TextFitWatch watch(wizard.face, *wizard.form);
      watch.Check();
      wizard.view.Press(wizard.form->bCOMSelect_Next);
      watch.Check();

      ExpectWholeRunSeen(*wizard.form, watch, c);
    }
  }
}

}  // namespace
}  // namespace tarnock::test
