// The Qt window on the port page while a simulator starts and ends: the list gains its port,
// selects it and says what it is, then loses it, with no click.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <cstdlib>

#include "gui/wizard.h"
#include "support/real_rig.h"

namespace tarnock::test {
namespace {

constexpr int kWaitMs = 5000;  // generous: a loaded machine must not fail the test

TEST(WizardPorts, FollowAPortThatComesAndGoes) {
  TempCwd cwd;
  // Not made yet: the simulator makes it, and the window must see that too.
  setenv("TARNOCK_DEVSIM_DIR", (cwd.path() / "announce").c_str(), 1);
  {
    gui::SystemWizard wizard;
    wizard.view.ShowCentred();
    auto* combo = static_cast<QComboBox*>(wizard.view.WidgetFor(wizard.form->cbCOMPort));
    auto* label = static_cast<QLabel*>(wizard.view.WidgetFor(wizard.form->lCOMSelect_Description));
    const int before = combo->count();

    auto devsim = std::make_unique<DevsimProcess>(std::vector<std::string>{});
    const QString port = QString::fromStdString((cwd.path() / "announce").string()) + "/";
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->count() == before + 1; }, kWaitMs));
    EXPECT_TRUE(combo->currentText().startsWith(port)) << combo->currentText().toStdString();
    EXPECT_EQ(wizard.form->cbCOMPort->Text(), combo->currentText().toStdString());
    EXPECT_EQ(label->text(), "Tarnock device simulator");
    EXPECT_TRUE(label->isVisible());

    devsim.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->count() == before; }, kWaitMs));
    EXPECT_EQ(combo->findText(port, Qt::MatchStartsWith), -1);
    EXPECT_NE(label->text(), "Tarnock device simulator");
  }
  unsetenv("TARNOCK_DEVSIM_DIR");
}

}  // namespace
}  // namespace tarnock::test
