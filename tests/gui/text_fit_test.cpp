// Every text of the Qt window seen whole in each language: the pages' captions and buttons and
// each text the status and port description labels get during a whole run, measured in the
// window's fonts against their controls.
#include <gtest/gtest.h>

#include <QMessageBox>

#include "gui/box_watcher.h"
#include "gui/wizard.h"
#include "support/window_texts.h"

namespace tarnock::test {
namespace {

TEST(TextFit, EveryTextOfAWholeRunFitsItsControlInEachLanguage) {
  const struct {
    Language language;
    // A few texts the window must have shown, so that the language is known to have been used.
    std::map<std::string, std::string> seen;
  } cases[] = {
      {Language::English,
       {{"stHelp", "Please wait..."},
        {"bClose_Retry", "&Retry"},
        {"lCOMSelect_Description", "Tarnock device simulator"}}},
      {Language::German,
       {{"stHelp", "Bitte warten..."},
        {"bClose_Retry", "&Wiederholen"},
        {"lCOMSelect_Description", "Tarnock-Gerätesimulator"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.language));
    const InLanguage language(c.language);
    SimulatedFlash platform;
    gui::Wizard wizard(platform.clock, platform.comm, platform.ports);
    gui::BoxWatcher watcher([](QMessageBox&) {});
    wizard.view.ShowCentred();
    TextFitWatch watch(wizard.face, *wizard.form);
    watch.Check();
    wizard.face.Pressed(*wizard.form->bCOMSelect_Next);
    watch.Check();

    EXPECT_EQ(wizard.form->Outcome().code, 0);
    EXPECT_TRUE(watch.cut.empty()) << testing::PrintToString(watch.cut);
    EXPECT_GT(watch.shown["lFlash_Status"].size(), 10u);
    for (const auto& [control, text] : c.seen) {
      EXPECT_TRUE(watch.shown[control].contains(text)) << control << ": " << text;
    }
  }
}

}  // namespace
}  // namespace tarnock::test
