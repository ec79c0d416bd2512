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
  const struct {
    Language language;
    // A few texts the window must have shown, so that the language is known to have been used.
    std::map<std::string, std::string> seen;
  } languages[] = {
      {Language::English,
       {{"stHelp", "Please wait..."},
        {"bClose_Retry", "&Retry"},
        {"lCOMSelect_Description", "Tarnock device simulator"}}},
      {Language::German,
       {{"stHelp", "Bitte warten..."},
        {"bClose_Retry", "&Wiederholen"},
        {"lCOMSelect_Description", "Tarnock-Gerätesimulator"}}},
  };
  for (const auto& c : languages) {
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

      EXPECT_EQ(wizard.form->Outcome().code, 0);
      EXPECT_TRUE(watch.cut.empty()) << testing::PrintToString(watch.cut);
      EXPECT_GT(watch.shown["lFlash_Status"].size(), 10u);
      for (const auto& [control, text] : c.seen) {
        EXPECT_TRUE(watch.shown[control].contains(text)) << control << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace tarnock::test
