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
  for (const SeenInLanguage& c : kSeenInEachLanguage) {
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

    ExpectWholeRunSeen(*wizard.form, watch, c);
  }
}

}  // namespace
}  // namespace tarnock::test
