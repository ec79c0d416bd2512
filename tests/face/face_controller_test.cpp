// The rules every window of the wizard shares, on a recording window in virtual time: layout
// at the window's scale, labels fitted to their texts, the form followed, the user's actions,
// the boxes a run gets, and closing during a run.
#include "face/face_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "devsim/device.h"
#include "devsim/sim_comm.h"
#include "face/wizard.h"
#include "support/fixed_ports.h"
#include "support/flash_file.h"
#include "support/window_texts.h"

namespace tarnock::test {
namespace {

struct Rect {
  int left, top, width, height;
  bool operator==(const Rect&) const = default;
};

// A window that records what the controller asks of it. Its text is 6 pixels a character;
// its scale is set by the test.
class RecordingWindow final : public face::NativeWindow {
 public:
  RecordingWindow(vcl::TForm& form, face::FaceController& face) : face_(face) {
    face.Attach(form, *this);
  }
  ~RecordingWindow() override { face_.Detach(); }

  int Scale(int pixels) const override { return pixels * percent / 100; }
  void Place(const vcl::TControl& control, int left, int top, int width, int height) override {
    places[&control] = {left, top, width, height};
  }
  int TextWidth(const vcl::TControl&, const std::string& text) override {
    return static_cast<int>(text.size()) * kCharWidth;
  }
  void SetText(const vcl::TControl& control, const std::string& text) override {
    texts[&control] = text;
  }
  void SetItems(const vcl::TComboBox& combo, const std::vector<std::string>& shown) override {
    items[&combo] = shown;
    ++itemResets;
  }
  void SetSelection(const vcl::TComboBox& combo, int index) override { selection[&combo] = index; }
  void SetGauge(const vcl::TGauge& gauge, const std::string& text) override {
    texts[&gauge] = text;
  }
  void SetState(const vcl::TControl& control, bool enabled, bool visible) override {
    states[&control] = {enabled, visible};
  }
  void SetCaption(const std::string& text) override { caption = text; }
  void SetFocus(const vcl::TControl& control) override { focus = &control; }
  void ProcessMessages() override {
    ++messagePasses;
    if (onMessages) onMessages();
  }
  void ShowBox(const face::Box& box) override { boxes.push_back(box); }
  // As a real window does: its close request reaches the controller.
  void CloseWindow() override { face_.CloseAsked(); }
  void HideWindow() override { calls.push_back("hide"); }
  void EndProgram() override { calls.push_back("end"); }

  static constexpr int kCharWidth = 6;
  int percent = 100;
  std::map<const vcl::TControl*, Rect> places;
  std::map<const vcl::TControl*, std::string> texts;
  std::map<const vcl::TControl*, std::vector<std::string>> items;
  std::map<const vcl::TControl*, int> selection;
  std::map<const vcl::TControl*, std::pair<bool, bool>> states;  // enabled, visible
  int itemResets = 0;
  std::string caption;
  const vcl::TControl* focus = nullptr;
  long messagePasses = 0;
  std::function<void()> onMessages;
  std::vector<face::Box> boxes;
  std::vector<std::string> calls;  // hide, end

 private:
  face::FaceController& face_;
};

class FaceControllerTest : public testing::Test {
 protected:
  TempCwd cwd;  // holds no flash file
  VirtualClock clock;
  devsim::Device device;
  devsim::SimComm comm{device, clock, "ttySIM0"};
  FixedPorts ports{{"COM3", "COM10"}};
  face::Wizard<RecordingWindow> wizard{clock, comm, ports};
  TForm1& form = *wizard.form;
  RecordingWindow& window = wizard.view;
};

TEST_F(FaceControllerTest, PlacesEveryControlAsDesignedAtTheWindowsScale) {
  for (const int percent : {100, 150, 200}) {
    SCOPED_TRACE(percent);
    window.percent = percent;
    wizard.face.Layout();
    for (const auto& control : form.Controls()) {
      SCOPED_TRACE(control->Name);
      const Rect designed{control->Left * percent / 100, control->Top * percent / 100,
                          control->Width * percent / 100, control->Height * percent / 100};
      const Rect placed = window.places.at(control.get());
      if (control->Kind == vcl::ControlKind::Label) {
        EXPECT_EQ(placed.left, designed.left);
        EXPECT_EQ(placed.top, designed.top);
        EXPECT_EQ(placed.height, designed.height);
      } else {
        EXPECT_EQ(placed, designed);
      }
    }
  }
}

TEST_F(FaceControllerTest, LabelsGrowToTheirTextWithinTheirParent) {
  // lFlash_Status: designed 273 wide at 8 in a page 289 wide, so 281 of room.
  const struct {
    std::string text;
    int percent;
    int width;
  } cases[] = {
      {"Initialization", 100, 273},      // narrower than designed
      {std::string(46, 'x'), 100, 276},  // wider: the text's width
      {std::string(47, 'x'), 100, 281},  // wider than the room: the room
      {std::string(46, 'x'), 200, 546},  // at 200 %: designed 546 wins
      {std::string(93, 'x'), 200, 558},  // the text
      {std::string(95, 'x'), 200, 562},  // the room at 200 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    window.percent = c.percent;
    wizard.face.Layout();
    form.lFlash_Status->SetCaption(c.text);
    EXPECT_EQ(window.places.at(form.lFlash_Status).width, c.width);
  }
  // Each label has its own parent's room: lCOMSelect_Info stands at 8 in a page 289 wide.
  window.percent = 100;
  wizard.face.Layout();
  form.lCOMSelect_Info->SetCaption(std::string(100, 'x'));
  EXPECT_EQ(window.places.at(form.lCOMSelect_Info).width, 281);
}

TEST_F(FaceControllerTest, FollowsTheForm) {
  EXPECT_EQ(window.caption, "Tarnock V1.0.4.6 - 2021-03-14");
  EXPECT_EQ(window.texts.at(form.stHelp), "Please select COM-Port");
  EXPECT_EQ(window.texts.at(form.bCOMSelect_Next), "&Next >");
  EXPECT_EQ(window.items.at(form.cbCOMPort), (std::vector<std::string>{"COM10", "COM3"}));
  EXPECT_EQ(window.selection.at(form.cbCOMPort), 0);
  EXPECT_EQ(window.states.at(form.pFlash), std::make_pair(true, false));
  EXPECT_EQ(window.focus, form.ActiveControl());

  form.SetCaption("Demo Meter 1.2");
  EXPECT_EQ(window.caption, "Demo Meter 1.2");
  form.lFlash_Status->SetCaption("Ger\xE4t programmieren");
  EXPECT_EQ(window.texts.at(form.lFlash_Status), "Ger\xE4t programmieren");
  form.cbCOMPort->SetEnabled(false);
  EXPECT_EQ(window.states.at(form.cbCOMPort), std::make_pair(false, true));

  // The native list is replaced only when its items change, not for a new selection.
  const int resets = window.itemResets;
  form.cbCOMPort->SetItemIndex(1);
  EXPECT_EQ(window.selection.at(form.cbCOMPort), 1);
  EXPECT_EQ(window.itemResets, resets);
  form.cbCOMPort->Add("COM1");
  EXPECT_EQ(window.itemResets, resets + 1);
  EXPECT_EQ(window.items.at(form.cbCOMPort), (std::vector<std::string>{"COM1", "COM10", "COM3"}));
}

TEST_F(FaceControllerTest, GaugeShowsWholePercentCut) {
  const struct {
    int progress;
    const char* text;
  } cases[] = {{0, "0%"}, {10, "1%"}, {19, "1%"}, {500, "50%"}, {995, "99%"}, {1000, "100%"}};
  for (const auto& c : cases) {
    form.pbFlash->SetProgress(c.progress);
    EXPECT_EQ(window.texts.at(form.pbFlash), c.text) << c.progress;
  }
}

TEST_F(FaceControllerTest, UserChoiceAndPressGoToTheModel) {
  wizard.face.Chose(*form.cbCOMPort, 1);
  EXPECT_EQ(form.cbCOMPort->Text(), "COM3");
  ports.ports.assign(1, {});
  ports.ports[0].Name = "COM7";
  wizard.face.Pressed(*form.bCOMSelect_Refresh);
  EXPECT_EQ(window.items.at(form.cbCOMPort), std::vector<std::string>{"COM7"});
  EXPECT_EQ(window.selection.at(form.cbCOMPort), 0);
}

// The system's word that devices changed reaches the form, which shows the port just plugged
// in with what it is; a choice shows what the chosen port is.
TEST_F(FaceControllerTest, DeviceChangesAndChoicesShowThePortsDescription) {
  ports.ports.push_back({.Name = "COM5", .Description = "USB Serial Port (COM5), FTDI"});
  wizard.face.DevicesChanged();
  EXPECT_EQ(window.items.at(form.cbCOMPort), (std::vector<std::string>{"COM10", "COM3", "COM5"}));
  EXPECT_EQ(window.selection.at(form.cbCOMPort), 2);
  EXPECT_EQ(window.texts.at(form.lCOMSelect_Description), "USB Serial Port (COM5), FTDI");
  wizard.face.Chose(*form.cbCOMPort, 0);
  EXPECT_EQ(window.texts.at(form.lCOMSelect_Description), "");
}

// In German the window shows each text of the model translated, in Windows-1252 as the model
// holds it, and measures what it shows; the model keeps its English texts. Port names and
// texts without a translation are shown as they are.
TEST(FaceInGerman, ShowsAndMeasuresTheModelsTextsTranslated) {
  const InLanguage german(Language::German);
  TempCwd cwd;
  VirtualClock clock;
  devsim::Device device;
  devsim::SimComm comm{device, clock, "ttySIM0"};
  FixedPorts ports{{"COM3"}};
  face::Wizard<RecordingWindow> wizard{clock, comm, ports};
  TForm1& form = *wizard.form;
  RecordingWindow& window = wizard.view;

  const struct {
    const vcl::TControl* control;
    const char* english;
    const char* shown;
    int room;
  } cases[] = {
      {form.stHelp, "Please select COM-Port", "Bitte COM-Port w\xE4hlen", 281},
      {form.lCOMSelect_Info, "COM-Port", "COM-Port", 281},  // a label's room: its parent's
      {form.bCOMSelect_Refresh, "Refresh", "Neu laden", 81},
      {form.bCOMSelect_Next, "&Next >", "&Weiter >", 81},
      {form.lFlash_Status, "...", "...", 281},
      {form.bClose_Retry, "&Retry", "&Wiederholen", 75},
      {form.bClose_Exit, "E&xit", "&Beenden", 81},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control->Name);
    EXPECT_EQ(c.control->Caption(), c.english);
    EXPECT_EQ(window.texts.at(c.control), c.shown);
    const face::FaceController::TextFit fit = wizard.face.Fit(*c.control);
    EXPECT_EQ(fit.text, c.shown);
    EXPECT_EQ(fit.needed, static_cast<int>(fit.text.size()) * RecordingWindow::kCharWidth);
    EXPECT_EQ(fit.room, c.room);
  }
  EXPECT_EQ(window.caption, "Tarnock V1.0.4.6 - 2021-03-14");
  EXPECT_EQ(window.items.at(form.cbCOMPort), std::vector<std::string>{"COM3"});
  // A byte that is no character of Windows-1252 leaves the text as it is.
  form.lFlash_Status->SetCaption("Please wait...\x81");
  EXPECT_EQ(window.texts.at(form.lFlash_Status), "Please wait...\x81");

  // A run's box and a box with a detail: caption, text and each line of the detail.
  wizard.face.Pressed(*form.bCOMSelect_Next);
  wizard.face.MessageDlg(vcl::TMsgDlgType::mtInformation, "Flash was successful",
                         "mode 05: no answer from COM3\nmode 01: no answer from COM3\n");
  EXPECT_EQ(window.boxes,
            (std::vector<face::Box>{
                {face::BoxIcon::Error, "Fehler",
                 "Tarnock (00200): Fehler beim \xD6"
                 "ffnen der Datei: flash.dat",
                 ""},
                {face::BoxIcon::Information, "Information", "Flashen war erfolgreich",
                 "Modus 05: keine Antwort vom COM3\nModus 01: keine Antwort vom COM3\n"}}));
  EXPECT_EQ(window.texts.at(form.stHelp), "Bitte w\xE4hlen...");
  EXPECT_EQ(form.stHelp->Caption(), "Please select...");
}

TEST(Boxes, EachKindHasItsIconAndCaptionAndKeepsTextAndDetail) {
  const struct {
    vcl::TMsgDlgType type;
    face::Box box;
  } cases[] = {
      {vcl::TMsgDlgType::mtError, {face::BoxIcon::Error, "Error", "text\r\nline", "mode 01\n"}},
      {vcl::TMsgDlgType::mtInformation, {face::BoxIcon::Information, "Information", "text", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(face::BoxFor(c.type, c.box.text, c.box.detail), c.box) << c.box.caption;
  }
}

TEST_F(FaceControllerTest, ARunGetsItsBoxAndRetryAndExitEndTheProgram) {
  wizard.face.Pressed(*form.bCOMSelect_Next);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0], (face::Box{face::BoxIcon::Error, "Error",
                                        "Tarnock (00200): Error while open file: flash.dat", ""}));
  EXPECT_EQ(window.states.at(form.pClose), std::make_pair(true, true));
  EXPECT_EQ(window.focus, form.bClose_Retry);
  wizard.face.Pressed(*form.bClose_Retry);
  EXPECT_EQ(window.states.at(form.pCOMSelect), std::make_pair(true, true));
  EXPECT_EQ(window.focus, form.bCOMSelect_Next);
  EXPECT_TRUE(window.calls.empty());

  // Exit asks the window to close from inside its event: hidden, then the program ends.
  wizard.face.Pressed(*form.bClose_Exit);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "end"}));
}

TEST_F(FaceControllerTest, ClosingWhileIdleEndsTheProgramAtOnce) {
  wizard.face.CloseAsked();
  EXPECT_TRUE(wizard.face.Closing());
  EXPECT_EQ(window.calls, std::vector<std::string>{"end"});
}

TEST_F(FaceControllerTest, ClosingDuringARunLetsItEndWithoutItsBox) {
  // The window is closed while the run pauses in its first status, before its error box.
  window.onMessages = [&] {
    if (!wizard.face.Closing()) wizard.face.CloseAsked();
  };
  wizard.face.Pressed(*form.bCOMSelect_Next);
  EXPECT_GT(window.messagePasses, 0);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(form.Outcome().code, 200);
  EXPECT_TRUE(form.pClose->Visible());  // the run went on to its end
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "end"}));
}

}  // namespace
}  // namespace tarnock::test
