// The Win32 window on the real run: layout and texts at 100 %, 150 % and 200 %, the model
// followed both ways, a run without a flash file, Retry and Exit, and closing during a run.
#include "winface/wizard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fSyncSer32/comm_api.h"
#include "native.h"
#include "support/fixed_ports.h"
#include "support/flash_file.h"
#include "winface/box_watcher.h"

namespace tarnock::test {
namespace {

constexpr const wchar_t* kTitle = L"Tarnock V1.0.4.6 - 2021-03-14";

struct Expected {
  const char* name;
  const wchar_t* className;
  const char* parent;  // nullptr: the window
  Geometry place;      // at 96 dpi
  const wchar_t* text;
};

// clang-format off
const Expected kLayout[] = {
    {"stHelp",             L"Static",       nullptr,      {4, 0, 281, 17},   L"Please select COM-Port"},
    {"pCOMSelect",         L"TarnockPanel", nullptr,      {0, 20, 289, 97},  L""},
    {"lCOMSelect_Info",    L"Static",       "pCOMSelect", {8, 20, 46, 13},   L"COM-Port"},
    {"cbCOMPort",          L"ComboBox",     "pCOMSelect", {72, 16, 77, 22},  L"COM10"},
    {"bCOMSelect_Refresh", L"Button",       "pCOMSelect", {196, 16, 81, 21}, L"Refresh"},
    {"lCOMSelect_Description", L"Static",   "pCOMSelect", {8, 39, 273, 13},  L""},
    {"pCOMSelect_CutLine", L"TarnockPanel", "pCOMSelect", {4, 52, 281, 3},   L""},
    {"bCOMSelect_Next",    L"Button",       "pCOMSelect", {196, 64, 81, 25}, L"&Next >"},
    {"pFlash",             L"TarnockPanel", nullptr,      {0, 20, 289, 97},  L""},
    {"lFlash_Status",      L"Static",       "pFlash",     {8, 8, 273, 17},   L"..."},
    {"pbFlash",            L"TarnockGauge", "pFlash",     {8, 28, 273, 17},  L"0%"},
    {"pFlash_CutLine",     L"TarnockPanel", "pFlash",     {4, 52, 281, 3},   L""},
    {"bFlash_Next",        L"Button",       "pFlash",     {196, 64, 81, 25}, L"&Next >"},
    {"pClose",             L"TarnockPanel", nullptr,      {0, 20, 289, 97},  L""},
    {"Panel1",             L"TarnockPanel", "pClose",     {4, 52, 281, 3},   L""},
    {"bClose_Retry",       L"Button",       "pClose",     {120, 64, 75, 25}, L"&Retry"},
    {"bClose_Exit",        L"Button",       "pClose",     {196, 64, 81, 25}, L"E&xit"},
};
// clang-format on

struct SeenBox {
  Box box;
  std::wstring windowCaption;  // of the wizard while the box was up
  bool flashPageShown;
};

class WizardTest : public testing::Test {
 protected:
  WindowHandle Handle(const vcl::TControl* control) const { return wizard.view.HandleFor(control); }
  WindowHandle Handle(const char* name) const { return Handle(wizard.form->FindControl(name)); }
  void Press(const vcl::TControl* button) { wizard.view.Press(button); }

  TempCwd cwd;  // holds no FLASH.DAT
  SteadyClock clock;
  std::unique_ptr<CommApi> comm = MakeSystemCommApi();
  FixedPorts ports{{"COM3", "COM10"}};
  winface::Wizard wizard{clock, *comm, ports};
  std::vector<SeenBox> boxes;
  winface::BoxWatcher watcher{[this](WindowHandle box) {
    boxes.push_back(
        {Describe(box), Text(wizard.view.Window()), Shown(Handle(wizard.form->pFlash))});
  }};
};

// Pixels at 96 dpi scaled as the face scales them, rounding halves up.
int Scaled(int pixels, int dpi) { return (pixels * dpi + 48) / 96; }

TEST_F(WizardTest, WindowIsLaidOutAsDesignedAtEachScaling) {
  wizard.view.ShowCentred();
  const WindowHandle window = wizard.view.Window();
  EXPECT_EQ(Text(window), kTitle);
  // A fixed single border with only the close box.
  EXPECT_EQ(Frame(window), (FrameLook{true, true, false, false, false}));

  for (const int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    if (dpi != wizard.view.Dpi()) MoveToDpi(window, dpi);
    ASSERT_EQ(wizard.view.Dpi(), dpi);
    EXPECT_EQ(ClientSize(window), (Geometry{0, 0, Scaled(290, dpi), Scaled(118, dpi)}));
    for (const Expected& e : kLayout) {
      SCOPED_TRACE(e.name);
      const vcl::TControl* control = wizard.form->FindControl(e.name);
      const WindowHandle handle = Handle(control);
      ASSERT_NE(handle, nullptr);
      EXPECT_EQ(ClassName(handle), e.className);
      EXPECT_EQ(Parent(handle), e.parent ? Handle(e.parent) : window);
      EXPECT_EQ(Text(handle), e.text);
      const Geometry place = Place(handle);
      const Geometry designed{Scaled(e.place.left, dpi), Scaled(e.place.top, dpi),
                              Scaled(e.place.width, dpi), Scaled(e.place.height, dpi)};
      if (control->Kind == vcl::ControlKind::Label) {
        // Labels grow to their text where the machine's font is wider than the designed one.
        EXPECT_EQ(place.left, designed.left);
        EXPECT_EQ(place.top, designed.top);
        EXPECT_EQ(place.height, designed.height);
        EXPECT_GE(place.width, designed.width);
      } else {
        EXPECT_EQ(place, designed);
      }
      if (control->Kind == vcl::ControlKind::Panel) continue;  // panels show no text
      const FontLook font = Font(handle);
      const bool bold9 = control == wizard.form->stHelp || control == wizard.form->pbFlash;
      EXPECT_EQ(font.face, L"Microsoft Sans Serif");
      EXPECT_EQ(font.height, ((bold9 ? 9 : 8) * dpi + 36) / 72);
      EXPECT_EQ(font.bold, bold9);
    }
  }

  const WindowHandle combo = Handle(wizard.form->cbCOMPort);
  EXPECT_TRUE(IsDropDownList(combo));
  EXPECT_EQ(Items(combo), (std::vector<std::wstring>{L"COM10", L"COM3"}));
  EXPECT_EQ(Selection(combo), 0);
  EXPECT_EQ(RangeMax(Handle(wizard.form->pbFlash)), 1000);
  EXPECT_TRUE(Shown(Handle(wizard.form->pCOMSelect)));
  EXPECT_FALSE(Shown(Handle(wizard.form->pFlash)));
  EXPECT_FALSE(Shown(Handle(wizard.form->pClose)));
}

TEST_F(WizardTest, WindowOpensCentredOnTheWorkArea) {
  wizard.view.ShowCentred();
  const Geometry frame = ScreenPlace(wizard.view.Window());
  const Geometry work = WorkArea();
  EXPECT_LE(std::abs(2 * frame.left + frame.width - 2 * work.left - work.width), 2);
  EXPECT_LE(std::abs(2 * frame.top + frame.height - 2 * work.top - work.height), 2);
}

TEST_F(WizardTest, ModelChangesReachTheNativeControls) {
  wizard.view.ShowCentred();
  TForm1& form = *wizard.form;
  form.lFlash_Status->SetCaption("Ger\xE4t \x80 programmieren");
  EXPECT_EQ(Text(Handle(form.lFlash_Status)), L"Ger\u00E4t \u20AC programmieren");
  form.stHelp->SetCaption("Please wait...");
  EXPECT_EQ(Text(Handle(form.stHelp)), L"Please wait...");
  form.SetCaption("Z\xE4hler 1.2");
  EXPECT_EQ(Text(wizard.view.Window()), L"Z\u00E4hler 1.2");
  form.cbCOMPort->SetEnabled(false);
  EXPECT_FALSE(Enabled(Handle(form.cbCOMPort)));
  form.pCOMSelect->Hide();
  form.pFlash->Show();
  EXPECT_FALSE(Shown(Handle(form.pCOMSelect)));
  EXPECT_TRUE(Shown(Handle(form.pFlash)));
  form.bFlash_Next->Hide();
  EXPECT_FALSE(Shown(Handle(form.bFlash_Next)));

  form.pbFlash->SetProgress(995);
  EXPECT_EQ(Position(Handle(form.pbFlash)), 995);
  EXPECT_EQ(Text(Handle(form.pbFlash)), L"99%");
}

TEST_F(WizardTest, PortChoiceGoesToTheModelAndRefreshComesBack) {
  wizard.view.ShowCentred();
  const WindowHandle combo = Handle(wizard.form->cbCOMPort);
  PressDown(combo);
  EXPECT_EQ(Selection(combo), 1);
  EXPECT_EQ(wizard.form->cbCOMPort->ItemIndex(), 1);
  EXPECT_EQ(wizard.form->cbCOMPort->Text(), "COM3");

  ports.ports.assign(1, {});
  ports.ports[0].Name = "COM7";
  Press(wizard.form->bCOMSelect_Refresh);
  EXPECT_EQ(Items(combo), std::vector<std::wstring>{L"COM7"});
  EXPECT_EQ(Selection(combo), 0);
  EXPECT_TRUE(Enabled(combo));
}

// The system's device-change message: the list follows the ports a moment later, the port
// just plugged in is selected and described, and the list lets it go when it is unplugged.
TEST_F(WizardTest, DeviceChangeMessageFollowsThePorts) {
  wizard.view.ShowCentred();
  const WindowHandle combo = Handle(wizard.form->cbCOMPort);
  const WindowHandle description = Handle(wizard.form->lCOMSelect_Description);
  PressDown(combo);  // COM3
  ports.ports.push_back({.Name = "COM5", .Description = "USB Serial Port (COM5), FTDI"});
  TellDeviceChange(wizard.view.Window());
  ASSERT_TRUE(DispatchUntil([&] { return Items(combo).size() == 3; }));
  EXPECT_EQ(Items(combo), (std::vector<std::wstring>{L"COM10", L"COM3", L"COM5"}));
  EXPECT_EQ(Selection(combo), 2);
  EXPECT_EQ(Text(description), L"USB Serial Port (COM5), FTDI");
  EXPECT_TRUE(Shown(description));

  ports.ports.pop_back();
  TellDeviceChange(wizard.view.Window());
  ASSERT_TRUE(DispatchUntil([&] { return Items(combo).size() == 2; }));
  EXPECT_EQ(Selection(combo), 0);
  EXPECT_EQ(Text(description), L"");
}

TEST_F(WizardTest, RunWithoutFlashFileThenRetryThenExit) {
  wizard.view.ShowCentred();
  // The run goes to its end inside the click, its box answered by the watcher.
  Press(wizard.form->bCOMSelect_Next);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].box.icon, BoxIcon::Error);
  EXPECT_EQ(boxes[0].box.shownTexts,
            std::vector<std::wstring>{L"Tarnock (00200): Error while open file: flash.dat"});
  EXPECT_EQ(boxes[0].box.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(boxes[0].windowCaption, kTitle);
  EXPECT_TRUE(boxes[0].flashPageShown);
  EXPECT_EQ(Text(Handle(wizard.form->lFlash_Status)), L"Initialization");
  EXPECT_EQ(Text(Handle(wizard.form->pbFlash)), L"1%");

  EXPECT_TRUE(Shown(Handle(wizard.form->pClose)));
  EXPECT_FALSE(Shown(Handle(wizard.form->pFlash)));
  EXPECT_EQ(Text(Handle(wizard.form->stHelp)), L"Please select...");
  EXPECT_EQ(Text(wizard.view.Window()), kTitle);
  EXPECT_EQ(Focus(), Handle(wizard.form->bClose_Retry));

  Press(wizard.form->bClose_Retry);
  EXPECT_TRUE(Shown(Handle(wizard.form->pCOMSelect)));
  EXPECT_FALSE(Shown(Handle(wizard.form->pClose)));
  EXPECT_EQ(Text(Handle(wizard.form->stHelp)), L"Please select COM-Port");
  EXPECT_EQ(Focus(), Handle(wizard.form->bCOMSelect_Next));
  EXPECT_EQ(Items(Handle(wizard.form->cbCOMPort)).size(), 2u);

  Press(wizard.form->bCOMSelect_Next);
  EXPECT_EQ(boxes.size(), 2u);
  Press(wizard.form->bClose_Exit);
  // Exit ended the message loop: the program's loop returns at once.
  EXPECT_EQ(winface::RunMessageLoop(wizard.view), 0);
  EXPECT_FALSE(Exists(wizard.view.Window()));
}

TEST_F(WizardTest, ClosingDuringARunLetsItEndWithoutItsBox) {
  wizard.view.ShowCentred();
  // Closes while the run pauses in its first status, before its error box.
  CloseLater(wizard.view.Window(), 100);
  Press(wizard.form->bCOMSelect_Next);
  EXPECT_EQ(winface::RunMessageLoop(wizard.view), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(wizard.form->Outcome().code, 200);
  EXPECT_TRUE(wizard.form->pClose->Visible());  // the run went on to its end
  EXPECT_FALSE(Exists(wizard.view.Window()));
}

}  // namespace
}  // namespace tarnock::test
