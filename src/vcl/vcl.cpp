/*
 * Changes the state of controls and form and passes each change on through the form's OnChange.
 * Setters store the new value first and then reach Notify, so a listener that reads the control
 * finds the new state. A control's change arrives with that control, a change of the form's own
 * with nullptr, and Follow sorts the two onto separate callbacks.
 */
#include "vcl/vcl.h"

#include <algorithm>

namespace vcl {

TControl::TControl(TForm& form, ControlKind kind, std::string name, TControl* parent)
    : Name(std::move(name)), Kind(kind), Parent(parent), form_(form) {}

void TControl::Changed() { form_.Notify(this); }

void TControl::SetCaption(const std::string& text) {
  if (caption_ == text) return;
  caption_ = text;
  Changed();
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed();
}

void TControl::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
}

void TControl::SetFocus() {
  // Notifies even when this control is already the active one, so a view can put the focus back on
  // it.
  form_.active_ = this;
  form_.Notify(nullptr);
}

void TButton::Click() {
  if (Enabled() && Visible() && OnClick) OnClick();
}

void TComboBox::Clear() {
  items_.clear();
  itemIndex_ = -1;
  Changed();
}

void TComboBox::Add(const std::string& item) {
  if (sorted_) {
    // upper_bound places a text after its equals. With A and C listed and C selected (index 1),
    // adding B inserts at 1 and the selection moves to 2; with nothing selected, -1 lies below any
    // position and stays.
    const auto at = items_.insert(std::upper_bound(items_.begin(), items_.end(), item), item);
    // The selection stays on its item when one is put before it.
    if (itemIndex_ >= at - items_.begin()) ++itemIndex_;
  } else {
    items_.push_back(item);
  }
  Changed();
}

void TComboBox::SetSorted(bool sorted) {
  if (sorted_ == sorted) return;
  sorted_ = sorted;
  if (sorted_) {
    const std::string selected = Text();
    std::stable_sort(items_.begin(), items_.end());
    // Sorting moves the items, so the index is found again by text; among equal texts it lands on
    // the first.
    if (itemIndex_ >= 0) {
      itemIndex_ =
          static_cast<int>(std::find(items_.begin(), items_.end(), selected) - items_.begin());
    }
  }
  Changed();
}

void TComboBox::SetItemIndex(int index) {
  itemIndex_ = (index >= 0 && index < static_cast<int>(items_.size())) ? index : -1;
  Changed();
}

void TComboBox::Choose(int index) {
  SetItemIndex(index);
  if (OnSelect) OnSelect();
}

std::string TComboBox::Text() const {
  return itemIndex_ >= 0 ? items_[static_cast<size_t>(itemIndex_)] : std::string();
}

void TGauge::SetProgress(int value) {
  value = std::clamp(value, MinValue, MaxValue);
  if (progress_ == value) return;
  progress_ = value;
  Changed();
}

void TForm::SetCaption(const std::string& text) {
  if (caption_ == text) return;
  caption_ = text;
  Notify(nullptr);
}

void TForm::Follow(const std::function<void(const TControl&)>& control,
                   const std::function<void()>& form) {
  for (const auto& each : controls_) control(*each);
  form();
  OnChange = [control, form](TControl* changed) {
    if (changed) {
      control(*changed);
    } else {
      form();
    }
  };
}

TControl* TForm::FindControl(const std::string& name) const {
  for (const auto& control : controls_) {
    if (control->Name == name) return control.get();
  }
  return nullptr;
}

}  // namespace vcl
