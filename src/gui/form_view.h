// The Qt face of a form: real widgets built from the form's controls, kept in step with the
// form's state, handing user input back to the model.
#pragma once

#include <QWidget>
#include <functional>
#include <unordered_map>

#include "vcl/vcl.h"

namespace tarnock::gui {

class FormView final : public QWidget {
 public:
  // Builds one widget per control of `form` (place, size, texts, fonts, state) and takes
  // over form.OnChange until the view is destroyed. `form` must outlive the view.
  explicit FormView(vcl::TForm& form);
  ~FormView() override;

  // The widget that renders `control`; nullptr for a control of another form.
  QWidget* WidgetFor(const vcl::TControl* control) const;
  // Shows the window centred on its screen.
  void ShowCentred();
  // True once closing the window was asked for (close box or Terminate). A run under way then
  // goes on to its end and the program ends when the event that started it returns.
  bool Closing() const { return closing_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* Build(vcl::TControl& control, QWidget* parent);
  void Sync(const vcl::TControl& control);
  void SyncForm();
  // Runs a user action on the model (which may run a whole flash run).
  void RunEvent(const std::function<void()>& action);

  vcl::TForm& form_;
  std::unordered_map<const vcl::TControl*, QWidget*> widgets_;
  int eventDepth_ = 0;
  bool closing_ = false;
};

}  // namespace tarnock::gui
