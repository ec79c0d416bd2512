#include "face/face_controller.h"

#include <algorithm>

#include "common/translate.h"
#include "vcl/codepage.h"

namespace tarnock::face {

Box BoxFor(vcl::TMsgDlgType type, const std::string& text, const std::string& detail) {
  const bool error = type == vcl::TMsgDlgType::mtError;
  return {error ? BoxIcon::Error : BoxIcon::Information,
          ShownText(error ? N_("Error") : N_("Information")), ShownText(text), ShownText(detail)};
}

std::string ShownText(const std::string& text) {
  return vcl::Utf8ToCp1252(Localized(vcl::Cp1252ToUtf8(text))).value_or(text);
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

FaceController::TextFit FaceController::Fit(const vcl::TControl& control) const {
  std::string text = ShownText(control.Caption());
  const int needed = native_->TextWidth(control, text);
  if (control.Kind != vcl::ControlKind::Label) {
    return {std::move(text), needed, native_->Scale(control.Width)};
  }
  const int parentWidth = control.Parent ? control.Parent->Width : form_->ClientWidth;
  return {std::move(text), needed, native_->Scale(parentWidth) - native_->Scale(control.Left)};
}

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
      native_->SetText(control, ShownText(control.Caption()));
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
  native_->SetCaption(ShownText(form_->Caption()));
  if (const vcl::TControl* active = form_->ActiveControl()) native_->SetFocus(*active);
}

void FaceController::FitLabel(const vcl::TControl& label) {
  const TextFit fit = Fit(label);
  native_->Place(label, native_->Scale(label.Left), native_->Scale(label.Top),
                 std::min(std::max(native_->Scale(label.Width), fit.needed), fit.room),
                 native_->Scale(label.Height));
}

}  // namespace tarnock::face
