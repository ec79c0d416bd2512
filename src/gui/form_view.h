// The Qt face of a form: one widget per control, created, updated and measured for the face
// controller, which holds the rules every window shares; user input goes to the controller.
#pragma once

#include <QFileSystemWatcher>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <unordered_map>

#include "face/face_controller.h"

namespace tarnock::gui {

// Shows `box` modally over `parent` (none: on its own): its icon, caption and text, one OK
// button, and `detail` behind "Show Details...".
void ShowBox(QWidget* parent, const face::Box& box);

class FormView final : public QWidget {
 public:
  // Builds one widget per control of `form` (parent, fonts) and attaches itself to `face` as
  // the form's window until it is destroyed. Both must outlive the view.
  FormView(vcl::TForm& form, face::FaceController& face);
  ~FormView() override;

  // The widget that renders `control`; nullptr for a control of another form.
  QWidget* WidgetFor(const vcl::TControl* control) const;
  // Shows the window centred on its screen.
  void ShowCentred();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Native;  // the widgets as the face controller sees them
  QWidget* Build(vcl::TControl& control, QWidget* parent);
  // Watches the port folders, each where it is or, until it is made, its nearest parent.
  void WatchPortFolders();

  face::FaceController& face_;
  // Ports come and go as entries of the port folders; a burst of changes is told once, when it
  // has settled.
  QFileSystemWatcher* portFolders_;
  QTimer* settle_;
  std::unordered_map<const vcl::TControl*, QWidget*> widgets_;
  std::unique_ptr<Native> native_;
};

}  // namespace tarnock::gui
