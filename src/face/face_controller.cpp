#include "face/face_controller.h"

#include <algorithm>

namespace tarnock::face {

Box BoxFor(vcl::TMsgDlgType type, const std::string& text, const std::string& detail) {
  if (type == vcl::TMsgDlgType::mtError) return {BoxIcon::Error, "Error", text, detail};
  return {BoxIcon::Information, "Information", text, detail};
}

std::string GaugeText(const vcl::TGauge& gauge) {
  return std::to_string(gauge.PercentDone()) + "%";
}

FaceController::~FaceController() { Detach(); }

void FaceController::Attach(vcl::TForm& form, NativeWindow& native) {
  form_ = &form;
  native_ = &native;
  shownItems_.clear();
  Layout();
  form.Follow([this](const vcl::TControl& control) { Sync(control); }, [this] { SyncForm(); });
}

void FaceController::Detach() {
  if (form_) form_->OnChange = nullptr;
  form_ = nullptr;
  native_ = nullptr;
}

void FaceController::Layout() {
  for (const auto& control : form_->Controls()) {
    if (control->Kind == vcl::ControlKind::Label) {
      FitLabel(*control);
    } else {
      native_->Place(*control, native_->Scale(control->Left), native_->Scale(control->Top),
                     native_->Scale(control->Width), native_->Scale(control->Height));
    }
  }
}

void FaceController::Shown() { SyncForm(); }

void FaceController::Pressed(vcl::TButton& button) {
  ++eventDepth_;
  button.Click();
  --eventDepth_;
  if (eventDepth_ == 0 && closing_) native_->EndProgram();
}

void FaceController::Chose(vcl::TComboBox& combo, int index) { combo.Choose(index); }

void FaceController::DevicesChanged() {
  if (form_) form_->DevicesChanged();
}

void FaceController::CloseAsked() {
  closing_ = true;
  if (eventDepth_ == 0) {
    native_->EndProgram();
  } else {
    native_->HideWindow();
  }
}

void FaceController::ProcessMessages() {
  if (native_) native_->ProcessMessages();
}

void FaceController::MessageDlg(vcl::TMsgDlgType type, const std::string& text,
                                const std::string& detail) {
  if (closing_ || !native_) return;
  native_->ShowBox(BoxFor(type, text, detail));
}

void FaceController::Terminate() {
  if (native_) native_->CloseWindow();
}

void FaceController::Sync(const vcl::TControl& control) {
  switch (control.Kind) {
    case vcl::ControlKind::Panel:
      break;
    case vcl::ControlKind::Label:
    case vcl::ControlKind::StaticText:
    case vcl::ControlKind::Button:
      native_->SetText(control, control.Caption());
      if (control.Kind == vcl::ControlKind::Label) FitLabel(control);
      break;
    case vcl::ControlKind::ComboBox: {
      const auto& combo = static_cast<const vcl::TComboBox&>(control);
      std::vector<std::string>& shown = shownItems_[&control];
      if (shown != combo.Items()) {
        shown = combo.Items();
        native_->SetItems(combo, shown);
      }
      native_->SetSelection(combo, combo.ItemIndex());
      break;
    }
    case vcl::ControlKind::Gauge: {
      const auto& gauge = static_cast<const vcl::TGauge&>(control);
      native_->SetGauge(gauge, GaugeText(gauge));
      break;
    }
  }
  native_->SetState(control, control.Enabled(), control.Visible());
}

void FaceController::SyncForm() {
  native_->SetCaption(form_->Caption());
  if (const vcl::TControl* active = form_->ActiveControl()) native_->SetFocus(*active);
}

void FaceController::FitLabel(const vcl::TControl& label) {
  const int parentWidth = label.Parent ? label.Parent->Width : form_->ClientWidth;
  const int room = native_->Scale(parentWidth) - native_->Scale(label.Left);
  const int text = native_->TextWidth(label, label.Caption());
  native_->Place(label, native_->Scale(label.Left), native_->Scale(label.Top),
                 std::min(std::max(native_->Scale(label.Width), text), room),
                 native_->Scale(label.Height));
}

}  // namespace tarnock::face
