// The whole Qt face of the wizard: the application seam, the window model on a platform, and
// the widgets that render it.
#pragma once

#include <memory>

#include "Flash_MainUnit/Flash_MainUnit.h"
#include "gui/form_view.h"
#include "gui/qt_application.h"

namespace tarnock::gui {

struct Wizard {
  // Creates the window (its FormCreate fills the port list from `ports`) and its widgets; a
  // QApplication must exist. The arguments must outlive the wizard.
  Wizard(Clock& clock, CommApi& comm, PortSource& ports);

  QtApplication app;
  std::unique_ptr<TForm1> form;
  FormView view;
};

}  // namespace tarnock::gui
