// The window: its layout, creation and destruction, and the buttons of the three pages.
#include <algorithm>

#include "ENUM/ENUM.h"
#include "Flash_MainUnit/Flash_MainUnit.h"
#include "common/translate.h"
#include "fSyncSer32/fSyncSer32.h"
#include "image/results.h"
#include "vcl/codepage.h"

namespace {

using tarnock::N_;
using vcl::ControlKind;

// One control of the window, relative to its parent (nullptr: the client area). Its caption
// and the help line's texts stay English here; the faces show them in the program's language.
struct LayoutRow {
  const char* name;
  ControlKind kind;
  // A parent must stand in an earlier row than its children, because CreateControls looks it up by
  // name while it is still walking the table.
  const char* parent;
  int left, top, width, height;
  // Empty where the text is set at run time or the control shows none.
  const char* caption;
  bool sunken;
  int fontSize;  // 0: the form's font
  bool bold;
};

// clang-format off
constexpr LayoutRow kLayout[] = {
  {"stHelp",             ControlKind::StaticText, nullptr,      4,  0, 281, 17, "",              false, 9, true},
  {"pCOMSelect",         ControlKind::Panel,      nullptr,      0, 20, 289, 97, "",              true,  0, false},
  {"lCOMSelect_Info",    ControlKind::Label,      "pCOMSelect", 8, 20,  46, 13, N_("COM-Port"),  false, 0, false},
  {"cbCOMPort",          ControlKind::ComboBox,   "pCOMSelect", 72, 16, 77, 22, "",              false, 0, false},
  {"bCOMSelect_Refresh", ControlKind::Button,     "pCOMSelect", 196, 16, 81, 21, N_("Refresh"),  false, 0, false},
  {"lCOMSelect_Description", ControlKind::Label,  "pCOMSelect", 8, 39, 273, 13, "",              false, 0, false},
  {"pCOMSelect_CutLine", ControlKind::Panel,      "pCOMSelect", 4, 52, 281,  3, "",              true,  0, false},
  {"bCOMSelect_Next",    ControlKind::Button,     "pCOMSelect", 196, 64, 81, 25, N_("&Next >"),  false, 0, false},
  {"pFlash",             ControlKind::Panel,      nullptr,      0, 20, 289, 97, "",              true,  0, false},
  {"lFlash_Status",      ControlKind::Label,      "pFlash",     8,  8, 273, 17, "...",           false, 0, false},
  {"pbFlash",            ControlKind::Gauge,      "pFlash",     8, 28, 273, 17, "",              false, 9, true},
  {"pFlash_CutLine",     ControlKind::Panel,      "pFlash",     4, 52, 281,  3, "",              true,  0, false},
  {"bFlash_Next",        ControlKind::Button,     "pFlash",     196, 64, 81, 25, N_("&Next >"),  false, 0, false},
  {"pClose",             ControlKind::Panel,      nullptr,      0, 20, 289, 97, "",              true,  0, false},
  {"Panel1",             ControlKind::Panel,      "pClose",     4, 52, 281,  3, "",              true,  0, false},
  {"bClose_Retry",       ControlKind::Button,     "pClose",     120, 64, 75, 25, N_("&Retry"),   false, 0, false},
  {"bClose_Exit",        ControlKind::Button,     "pClose",     196, 64, 81, 25, N_("E&xit"),    false, 0, false},
};
// clang-format on

constexpr int kComboItemHeight = 16;
// FormCreate copies this into Title, which the window shows until ProjectLoaded replaces the
// caption and again after Retry.
constexpr const char* kTitle = "Tarnock V1.0.4.6 - 2021-03-14";

}  // namespace

// Two steps: the constructor builds and wires the controls, then FormCreate fills in the title,
// the port list and the first page. A form that skipped the second step would have neither ports
// nor a defined page.
std::unique_ptr<TForm1> TForm1::Create(tarnock::Platform platform) {
  std::unique_ptr<TForm1> form(new TForm1(platform));
  form->FormCreate();
  return form;
}

namespace {
tarnock::RunObserver gNobody;  // tells nobody; holds no state, so runs may share it
}  // namespace

// What the run tells, on the window's status line, gauge, caption, message box and pages,
// each after the observer heard it as it did before, so that both see one order of events.
class TForm1::View final : public tarnock::RunObserver {
 public:
  explicit View(TForm1& form) : form_(form) {}

 private:
  // The label changes before the observer hears the text. The gauge and percent values are only
  // passed on, since the bar itself moves through Progress.
  void Status(const std::string& text, int gauge, int percent) override {
    form_.lFlash_Status->SetCaption(text);
    form_.observer_->Status(text, gauge, percent);
  }
  void Progress(int gauge, int percent) override {
    form_.pbFlash->SetProgress(gauge);
    form_.observer_->Progress(gauge, percent);
  }
  void FileSigned(const std::string& keyId, const std::string& trustedComment) override {
    form_.observer_->FileSigned(keyId, trustedComment);
  }
  void ProjectLoaded(const std::string& name) override {
    form_.SetCaption(name);
    form_.observer_->ProjectLoaded(name);
  }
  void LoaderAnswered(uint16_t mode) override { form_.observer_->LoaderAnswered(mode); }
  void DeviceFound(const tarnock::DeviceVersions& device) override {
    form_.observer_->DeviceFound(device);
  }
  // The observer is told before MessageDlg is called, so it need not wait for the dialog. Any kind
  // other than Error is shown as information.
  void Message(tarnock::MessageKind kind, const std::string& text,
               const std::string& detail) override {
    form_.observer_->Message(kind, text, detail);
    form_.platform_.app.MessageDlg(kind == tarnock::MessageKind::Error
                                       ? vcl::TMsgDlgType::mtError
                                       : vcl::TMsgDlgType::mtInformation,
                                   text, detail);
  }
  // The window does not look at the outcome: success and failure both lead to the closing page.
  // That page is already up when the observer is told.
  void Finished(const tarnock::RunOutcome& outcome) override {
    form_.stHelp->SetCaption(N_("Please select..."));
    form_.pFlash->Hide();
    form_.pClose->Show();
    form_.bClose_Retry->SetFocus();
    form_.observer_->Finished(outcome);
  }

  // The form owns its view through view_, so this reference does not outlive the form.
  TForm1& form_;
};

// Members are initialised in the order of their declaration, and these depend on each other: run_
// takes *view_, while Serial, FlashData and RxBuffer refer into run_. Moving run_ below them in
// the class would make them read an empty pointer. The observer starts as gNobody so that the view
// can forward without testing for null.
TForm1::TForm1(tarnock::Platform platform)
    : platform_(platform),
      observer_(&gNobody),
      view_(std::make_unique<View>(*this)),
      run_(std::make_unique<tarnock::Run>(platform.clock, platform.comm, *view_,
                                          tarnock::CancelToken(),
                                          [&app = platform.app] { app.ProcessMessages(); })),
      Serial(&run_->Link().Serial()),
      FlashData(run_->Image()),
      RxBuffer(run_->Link().RxBuffer) {
  CreateControls();
}

// The port is closed in the destructor's body, while run_, through which Serial is reached, still
// exists; members are destroyed only afterwards.
TForm1::~TForm1() { FormDestroy(); }

void TForm1::CreateControls() {
  for (const LayoutRow& row : kLayout) {
    vcl::TControl* parent = row.parent ? FindControl(row.parent) : nullptr;
    vcl::TControl* control = nullptr;
    switch (row.kind) {
      case ControlKind::Button:
        control = AddControl(std::make_unique<vcl::TButton>(*this, row.name, parent));
        break;
      case ControlKind::ComboBox:
        control = AddControl(std::make_unique<vcl::TComboBox>(*this, row.name, parent));
        break;
      case ControlKind::Gauge:
        control = AddControl(std::make_unique<vcl::TGauge>(*this, row.name, parent));
        break;
      // Static texts, panels and labels need no class of their own; the kind passed along tells
      // them apart.
      default:
        control = AddControl(std::make_unique<vcl::TControl>(*this, row.kind, row.name, parent));
        break;
    }
    control->Left = row.left;
    control->Top = row.top;
    control->Width = row.width;
    control->Height = row.height;
    control->Sunken = row.sunken;
    control->FontSize = row.fontSize;
    control->FontBold = row.bold;
    control->SetCaption(row.caption);
  }
  const auto find = [this](const char* name) { return FindControl(name); };
  // The cast is unchecked. It holds because the rows with these names have the kind Button; the
  // casts of cbCOMPort and pbFlash below rely on their rows in the same way. Change a row's kind
  // and its cast together.
  const auto button = [&](const char* name) { return static_cast<vcl::TButton*>(find(name)); };
  stHelp = find("stHelp");
  pCOMSelect = find("pCOMSelect");
  bCOMSelect_Refresh = button("bCOMSelect_Refresh");
  cbCOMPort = static_cast<vcl::TComboBox*>(find("cbCOMPort"));
  lCOMSelect_Info = find("lCOMSelect_Info");
  pCOMSelect_CutLine = find("pCOMSelect_CutLine");
  bCOMSelect_Next = button("bCOMSelect_Next");
  pFlash = find("pFlash");
  lFlash_Status = find("lFlash_Status");
  bFlash_Next = button("bFlash_Next");
  pFlash_CutLine = find("pFlash_CutLine");
  pClose = find("pClose");
  bClose_Exit = button("bClose_Exit");
  bClose_Retry = button("bClose_Retry");
  pbFlash = static_cast<vcl::TGauge*>(find("pbFlash"));
  Panel1 = find("Panel1");
  lCOMSelect_Description = find("lCOMSelect_Description");

  cbCOMPort->ItemHeight = kComboItemHeight;
  pbFlash->MaxValue = tarnock::kGaugeDone;
  bCOMSelect_Refresh->OnClick = [this] { bCOMSelect_RefreshClick(); };
  cbCOMPort->OnSelect = [this] { ShowPortDescription(); };
  bCOMSelect_Next->OnClick = [this] { bCOMSelect_NextClick(); };
  bClose_Retry->OnClick = [this] { bClose_RetryClick(); };
  bClose_Exit->OnClick = [this] { bClose_ExitClick(); };
}

void TForm1::FormCreate() {
  Title = kTitle;
  // Besides the combo box, ports_ is handed over to be filled; ShowPortDescription searches it and
  // so has to come after this call.
  EnumCOMPorts(*cbCOMPort, platform_.ports, &ports_);
  ShowPortDescription();
  // The three pages share one rectangle, so pFlash can stand for all of them: 20 + 97 + 1 gives a
  // height of 118, and 289 + 1 a width of 290. Because they overlap, one page is shown and the
  // others are hidden.
  ClientHeight = pFlash->Top + pFlash->Height + 1;
  ClientWidth = pFlash->Width + 1;
  SetCaption(Title);
  stHelp->SetCaption(N_("Please select COM-Port"));
  pCOMSelect->Show();
  pFlash->Hide();
  pClose->Hide();
}

void TForm1::FormDestroy() { COMM_Release(); }

void TForm1::bCOMSelect_RefreshClick() { ListPorts(false); }

// The list is left alone while another page is up, so the selection does not change during a run.
// The flag makes bClose_RetryClick catch up later.
void TForm1::DevicesChanged() {
  if (!pCOMSelect->Visible()) {
    portsStale_ = true;
    return;
  }
  ListPorts(true);
}

// With followNew, a port that was not listed before gets selected, otherwise the earlier selection
// is restored if it is still there. Without it, the selection stays as EnumCOMPorts leaves it.
void TForm1::ListPorts(bool followNew) {
  portsStale_ = false;
  // Taken before Clear, as both the old names and the old selection are compared with the new list
  // below.
  const std::vector<std::string> shown = cbCOMPort->Items();
  const std::string selected = cbCOMPort->Text();
  cbCOMPort->SetEnabled(false);
  cbCOMPort->Clear();
  EnumCOMPorts(*cbCOMPort, platform_.ports, &ports_);
  cbCOMPort->SetEnabled(true);
  if (followNew) {
    const std::vector<std::string>& listed = cbCOMPort->Items();
    const auto isNew = [&](const std::string& name) {
      return std::find(shown.begin(), shown.end(), name) == shown.end();
    };
    const auto added = std::find_if(listed.begin(), listed.end(), isNew);
    const auto kept = std::find(listed.begin(), listed.end(), selected);
    // A new port wins over the old selection. With COM3 shown and selected, a new list of COM3 and
    // COM7 selects index 1; if nothing was added, COM3 is selected again at index 0. If several
    // are new, the first listed is taken.
    if (added != listed.end()) {
      cbCOMPort->SetItemIndex(static_cast<int>(added - listed.begin()));
    } else if (kept != listed.end()) {
      cbCOMPort->SetItemIndex(static_cast<int>(kept - listed.begin()));
    }
  }
  ShowPortDescription();
}

// A selection that matches no entry of ports_ clears the label, so the description of an earlier
// port does not linger.
void TForm1::ShowPortDescription() {
  const std::string selected = cbCOMPort->Text();
  const auto port = std::find_if(ports_.begin(), ports_.end(),
                                 [&](const tarnock::PortInfo& p) { return p.Name == selected; });
  lCOMSelect_Description->SetCaption(port == ports_.end() ? std::string()
                                                          : vcl::Cp1252Line(port->Description));
}

// The page is switched before the run starts, so that Finished, which hides pFlash and shows
// pClose, has the last word.
void TForm1::bCOMSelect_NextClick() {
  pCOMSelect->Hide();
  pFlash->Show();
  COMM_FlashProcess();
}

void TForm1::COMM_FlashProcess() { FlashProcess(nullptr); }

void TForm1::COMM_FlashProcess(const tarnock::FlashImage& image) { FlashProcess(&image); }

// A null pointer means that no image was handed over. A given image is passed on by address, so
// the caller must keep it alive until Execute returns.
void TForm1::FlashProcess(const tarnock::FlashImage* given) {
  stHelp->SetCaption(N_("Please wait..."));
  bFlash_Next->Hide();
  // Port, file settings and keys are read at each call, so a retry uses whatever is selected by
  // then.
  run_->Execute(cbCOMPort->Text(), {given, FlashFileRead, FlashFileName, TrustedKeys});
}

void TForm1::COMM_ErrorToText(uint16_t code, std::string& text) {
  text = tarnock::RunResultText(code);
}

// The results are copied whatever the code is, and caps starts fresh each time, so no capability
// of an earlier check survives a failed one. COMM_DO_Flash reads these fields to choose its block
// sizes and to decide on the external store.
uint16_t TForm1::COMM_DO_CheckVersions() {
  tarnock::LoaderCapabilities caps;
  const uint16_t code = run_->CheckVersions(caps);
  LoaderCaps = caps.caps;
  StorEnabled = caps.storEnabled;
  StorBigBlock = caps.storBigBlock;
  return code;
}

void TForm1::bClose_ExitClick() { platform_.app.Terminate(); }

// This only returns to the port page; the next run starts with Next. The title is set again
// because ProjectLoaded had put the project's name there.
void TForm1::bClose_RetryClick() {
  pClose->Hide();
  stHelp->SetCaption(N_("Please select COM-Port"));
  SetCaption(Title);
  pCOMSelect->Show();
  // Device changes that arrived while this page was hidden are handled now, and a port added in
  // the meantime gets selected.
  if (portsStale_) ListPorts(true);
  bCOMSelect_Next->SetFocus();
}
