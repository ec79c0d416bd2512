// The Qt window on the real run: layout and texts, the model followed both ways, a run
// without a flash file, Retry and Exit, and closing during a run.
#include "gui/wizard.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "fSyncSer32/comm_api.h"
#include "gui/box_watcher.h"
#include "support/fixed_ports.h"
#include "support/flash_file.h"

namespace {

constexpr const char* kTitle = "Tarnock V1.0.4.6 - 2021-03-14";
// Upper bound for a whole event loop in RunProgram; a loop that reaches it ends with exit code 99
// and a failed test instead of hanging.
constexpr int kProgramLimitMs = 20000;

// What a message box showed, copied while it was open, so a test can check it after the box has
// closed.
struct Box {
  QMessageBox::Icon icon;
  QString text;
  QString detail;
  QString windowCaption;  // of the wizard while the box was up
  // Has to be read while the box is up: by the time the click on Next returns, the close page has
  // replaced the flash page.
  bool flashPageShown;
};

// Member order matters. The wizard is built from clock, comm and ports, so they come before it,
// and the watcher comes last because its callback uses both boxes and wizard. Destruction runs the
// other way, so the watcher goes first.
class WizardTest : public testing::Test {
 protected:
  QWidget* Widget(vcl::TControl* control) const { return wizard.view.WidgetFor(control); }
  // T must be the widget's own class or a base of it; qobject_cast gives null for anything else,
  // and the callers use the result unchecked.
  template <class T>
  T* As(vcl::TControl* control) const {
    return qobject_cast<T*>(Widget(control));
  }
  // The button's handler runs inside this call. A click on Next therefore returns only when the
  // run has ended and its box has been answered.
  void Click(vcl::TControl* button) { QTest::mouseClick(As<QPushButton>(button), Qt::LeftButton); }
  // isVisible() also needs every ancestor to be visible, so this is false for each control until
  // the window itself is shown.
  bool Shown(vcl::TControl* control) const { return Widget(control)->isVisible(); }
  QString HelpLine() const { return As<QLabel>(wizard.form->stHelp)->text(); }

  // Runs the program's event loop with `script` as its first event; returns the loop's
  // exit code once the program ends.
  int RunProgram(const std::function<void()>& script) {
    // Queued, not called: the script starts once exec() runs, so an exit it causes finds a running
    // loop to end.
    QTimer::singleShot(0, script);
    QTimer limit;
    limit.setSingleShot(true);
    // The code 99 differs from the 0 the tests expect, so a timeout also fails their exit code
    // check. The timer is local and cannot fire after this method returns.
    QObject::connect(&limit, &QTimer::timeout, [] {
      ADD_FAILURE() << "the program did not end";
      QCoreApplication::exit(99);
    });
    limit.start(kProgramLimitMs);
    return QApplication::exec();
  }

  tarnock::test::TempCwd cwd;  // holds no FLASH.DAT
  tarnock::SteadyClock clock;
  std::unique_ptr<tarnock::CommApi> comm = tarnock::MakeSystemCommApi();
  // Given in the opposite order to the one the combo box must show, so the layout test can tell a
  // sorted list from a copied one.
  tarnock::test::FixedPorts ports{{"ttyUSB0", "ttyS0"}};
  tarnock::gui::Wizard wizard{clock, *comm, ports};
  std::vector<Box> boxes;
  tarnock::gui::BoxWatcher watcher{[this](QMessageBox& box) {
    boxes.push_back({box.icon(), box.text(), box.detailedText(), wizard.view.windowTitle(),
                     Shown(wizard.form->pFlash)});
  }};
};

TEST_F(WizardTest, WindowIsLaidOutAsDesigned) {
  wizard.view.ShowCentred();
  QWidget& view = wizard.view;
  EXPECT_EQ(view.windowTitle(), kTitle);
  EXPECT_EQ(view.size(), QSize(290, 118));
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  EXPECT_EQ(view.minimumSize(), view.maximumSize());
  const Qt::WindowFlags flags = view.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // font() reports the family asked for, not the one the machine substitutes, so this holds even
  // where the font is not installed.
  EXPECT_EQ(view.font().family(), "MS Sans Serif");
  EXPECT_EQ(view.font().pointSize(), 8);
  const QRect screen = view.screen()->availableGeometry();
  // Integer halving can move each axis by a pixel, which makes a distance of 2 still centred.
  EXPECT_LE((view.geometry().center() - screen.center()).manhattanLength(), 2);

  // Geometry is relative to the parent: the Next button at (196, 64) on a page at (0, 20) sits at
  // (196, 84) in the window. The text is compared for labels and buttons alone; elsewhere it stays
  // empty and unread.
  struct Expected {
    const char* name;
    const char* className;
    const char* parent;  // nullptr: the window
    QRect geometry;
    QString text;  // label and button texts
  };
  // The three pages share one rectangle, so they would cover each other if more than one were
  // visible. An & in a button text marks its shortcut letter.
  const Expected expected[] = {
      {"stHelp", "QLabel", nullptr, {4, 0, 281, 17}, "Please select COM-Port"},
      {"pCOMSelect", "QFrame", nullptr, {0, 20, 289, 97}, ""},
      {"lCOMSelect_Info", "QLabel", "pCOMSelect", {8, 20, 46, 13}, "COM-Port"},
      {"cbCOMPort", "QComboBox", "pCOMSelect", {72, 16, 77, 22}, ""},
      {"bCOMSelect_Refresh", "QPushButton", "pCOMSelect", {196, 16, 81, 21}, "Refresh"},
      {"lCOMSelect_Description", "QLabel", "pCOMSelect", {8, 39, 273, 13}, ""},
      {"pCOMSelect_CutLine", "QFrame", "pCOMSelect", {4, 52, 281, 3}, ""},
      {"bCOMSelect_Next", "QPushButton", "pCOMSelect", {196, 64, 81, 25}, "&Next >"},
      {"pFlash", "QFrame", nullptr, {0, 20, 289, 97}, ""},
      {"lFlash_Status", "QLabel", "pFlash", {8, 8, 273, 17}, "..."},
      {"pbFlash", "QProgressBar", "pFlash", {8, 28, 273, 17}, ""},
      {"pFlash_CutLine", "QFrame", "pFlash", {4, 52, 281, 3}, ""},
      {"bFlash_Next", "QPushButton", "pFlash", {196, 64, 81, 25}, "&Next >"},
      {"pClose", "QFrame", nullptr, {0, 20, 289, 97}, ""},
      {"Panel1", "QFrame", "pClose", {4, 52, 281, 3}, ""},
      {"bClose_Retry", "QPushButton", "pClose", {120, 64, 75, 25}, "&Retry"},
      {"bClose_Exit", "QPushButton", "pClose", {196, 64, 81, 25}, "E&xit"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    QWidget* widget = Widget(wizard.form->FindControl(e.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), e.className);
    QWidget* parent = e.parent ? Widget(wizard.form->FindControl(e.parent)) : &view;
    EXPECT_EQ(widget->parentWidget(), parent);
    if (wizard.form->FindControl(e.name)->Kind == vcl::ControlKind::Label) {
      // Labels grow to their text where the machine's font is wider than the designed one.
      EXPECT_EQ(widget->pos(), e.geometry.topLeft());
      EXPECT_EQ(widget->height(), e.geometry.height());
      EXPECT_GE(widget->width(), e.geometry.width());
      EXPECT_GE(widget->width(), widget->fontMetrics().horizontalAdvance(e.text));
    } else {
      EXPECT_EQ(widget->geometry(), e.geometry);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), e.text);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), e.text);
    }
    // QLabel derives from QFrame, so labels must be left out here or they would be held to the
    // sunken shadow too.
    if (auto* frame = qobject_cast<QFrame*>(widget); frame && !qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(frame->frameShadow(), QFrame::Sunken);
    }
  }

  // The cast gives both elements one type, which a braced list in a range-for needs.
  for (vcl::TControl* bold9 :
       {wizard.form->stHelp, static_cast<vcl::TControl*>(wizard.form->pbFlash)}) {
    EXPECT_TRUE(Widget(bold9)->font().bold()) << bold9->Name;
    EXPECT_EQ(Widget(bold9)->font().pointSize(), 9) << bold9->Name;
  }
  EXPECT_FALSE(Widget(wizard.form->lFlash_Status)->font().bold());
  EXPECT_EQ(Widget(wizard.form->lFlash_Status)->font().pointSize(), 8);

  auto* bar = As<QProgressBar>(wizard.form->pbFlash);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar->palette().color(QPalette::Highlight), QColor(Qt::blue));

  auto* combo = As<QComboBox>(wizard.form->cbCOMPort);
  EXPECT_FALSE(combo->isEditable());
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), "ttyS0");
  EXPECT_EQ(combo->itemText(1), "ttyUSB0");
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(combo->view()->sizeHintForRow(0), 16);

  EXPECT_TRUE(Shown(wizard.form->pCOMSelect));
  EXPECT_FALSE(Shown(wizard.form->pFlash));
  EXPECT_FALSE(Shown(wizard.form->pClose));
}

// The bar counts to 1000, so 995 is 99.5 percent; the text cuts the fraction off and says 99%, not
// 100%. The window need not be shown for the model's value to reach the widget.
TEST_F(WizardTest, GaugeShowsTheProgressAndItsText) {
  auto* bar = As<QProgressBar>(wizard.form->pbFlash);
  wizard.form->pbFlash->SetProgress(995);
  EXPECT_EQ(bar->value(), 995);
  EXPECT_EQ(bar->text(), "99%");
}

TEST_F(WizardTest, PortChoiceGoesToTheModelAndRefreshComesBack) {
  wizard.view.ShowCentred();
  auto* combo = As<QComboBox>(wizard.form->cbCOMPort);
  // Down moves from ttyS0 at index 0 to ttyUSB0 at index 1, and the model must follow the widget.
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(wizard.form->cbCOMPort->ItemIndex(), 1);
  EXPECT_EQ(wizard.form->cbCOMPort->Text(), "ttyUSB0");

  // Swaps the list under the live window. The chosen ttyUSB0 is gone from it, so the selection
  // must fall back to index 0.
  ports.ports = {{.Name = "ttyACM0"}};
  Click(wizard.form->bCOMSelect_Refresh);
  ASSERT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->itemText(0), "ttyACM0");
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_TRUE(combo->isEnabled());
}

TEST_F(WizardTest, RunWithoutFlashFileThenRetryThenExit) {
  wizard.view.ShowCentred();
  const int exitCode = RunProgram([&] {
    Click(wizard.form->bCOMSelect_Next);

    // Guards boxes[0] below. A failure leaves only the lambda, so Exit is never clicked and the
    // time limit ends the loop.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].text, "Tarnock (00200): Error while open file: flash.dat");
    EXPECT_EQ(boxes[0].detail, "");
    EXPECT_EQ(boxes[0].windowCaption, kTitle);
    EXPECT_TRUE(boxes[0].flashPageShown);
    // The flash page is hidden by now, but its widgets keep the last status and progress of the
    // run.
    EXPECT_EQ(As<QLabel>(wizard.form->lFlash_Status)->text(), "Initialization");
    EXPECT_EQ(As<QProgressBar>(wizard.form->pbFlash)->text(), "1%");

    EXPECT_TRUE(Shown(wizard.form->pClose));
    EXPECT_FALSE(Shown(wizard.form->pFlash));
    EXPECT_EQ(HelpLine(), "Please select...");
    EXPECT_EQ(wizard.view.windowTitle(), kTitle);
    // focusWidget() names the child that holds the focus within the window, whether or not the
    // window is active.
    EXPECT_EQ(wizard.view.focusWidget(), Widget(wizard.form->bClose_Retry));

    Click(wizard.form->bClose_Retry);
    EXPECT_TRUE(Shown(wizard.form->pCOMSelect));
    EXPECT_FALSE(Shown(wizard.form->pClose));
    EXPECT_EQ(HelpLine(), "Please select COM-Port");
    EXPECT_EQ(wizard.view.windowTitle(), kTitle);
    EXPECT_EQ(wizard.view.focusWidget(), Widget(wizard.form->bCOMSelect_Next));
    EXPECT_EQ(As<QComboBox>(wizard.form->cbCOMPort)->count(), 2);

    // A second run must fail the same way with a box of its own, which shows that Retry left the
    // form ready to run again.
    Click(wizard.form->bCOMSelect_Next);
    EXPECT_EQ(boxes.size(), 2u);
    Click(wizard.form->bClose_Exit);
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(wizard.view.isVisible());
}

TEST_F(WizardTest, ClosingDuringARunLetsItEndWithoutItsBox) {
  wizard.view.ShowCentred();
  const int exitCode = RunProgram([&] {
    // Closes while the run pauses in its first status, before its error box.
    QTimer::singleShot(100, &wizard.view, [&] { wizard.view.close(); });
    // The run handles events while it pauses, so the timer above fires and closes the window
    // inside this click.
    Click(wizard.form->bCOMSelect_Next);
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(boxes.empty());
  // The same code as in the box text "Tarnock (00200)" of the test before: the missing file is
  // still recorded although no box reported it.
  EXPECT_EQ(wizard.form->Outcome().code, 200);
  // Asks the model, not the widget: with the window closed, Shown() would be false for every page.
  EXPECT_TRUE(wizard.form->pClose->Visible());  // the run went on to its end
  EXPECT_FALSE(wizard.view.isVisible());
}

}  // namespace
