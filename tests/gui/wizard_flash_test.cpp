// The window pressing Next against the simulator on a pseudo-terminal, in real time: the
// whole run to "Flash was successful", and the device's memories equal to the image.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "gui/box_watcher.h"
#include "gui/wizard.h"
#include "support/fixed_ports.h"
#include "support/flash_file.h"
#include "support/real_rig.h"

namespace tarnock::test {
namespace {

TEST(WizardFlash, NextFlashesTheSimulator) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--dump-app", (cwd.path() / "app.bin").string(), "--dump-ext",
                        (cwd.path() / "ext.bin").string()});
  SteadyClock clock;
  std::unique_ptr<CommApi> comm = MakeSystemCommApi();
  FixedPorts ports({devsim.port()});
  gui::Wizard wizard(clock, *comm, ports);
  std::vector<std::pair<QMessageBox::Icon, QString>> boxes;
  gui::BoxWatcher watcher([&](QMessageBox& box) { boxes.emplace_back(box.icon(), box.text()); });
  wizard.view.ShowCentred();

  // The run goes to its end inside the click, its box answered by the watcher.
  QTest::mouseClick(qobject_cast<QPushButton*>(wizard.view.WidgetFor(wizard.form->bCOMSelect_Next)),
                    Qt::LeftButton);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, QMessageBox::Information);
  EXPECT_EQ(boxes[0].second, "Flash was successful");
  EXPECT_EQ(wizard.form->Outcome().code, 0);
  EXPECT_EQ(wizard.form->pbFlash->Progress(), 1000);
  EXPECT_TRUE(wizard.view.WidgetFor(wizard.form->pClose)->isVisible());
  EXPECT_EQ(wizard.view.windowTitle(), "Demo Meter 1.2");
  ASSERT_EQ(devsim.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
  EXPECT_TRUE(ReadFile(cwd.path() / "ext.bin") == SampleExtFlash()) << "external flash";
}

}  // namespace
}  // namespace tarnock::test
