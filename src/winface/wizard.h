// The whole Win32 face of the wizard: the application seam, the window model on a platform,
// and the native window that renders it.
#pragma once

#include <memory>

#include "Flash_MainUnit/Flash_MainUnit.h"
#include "winface/form_view.h"
#include "winface/win_application.h"

namespace tarnock::winface {

struct Wizard {
  // Creates the window (its FormCreate fills the port list from `ports`) and its controls,
  // hidden. The arguments must outlive the wizard.
  Wizard(Clock& clock, CommApi& comm, PortSource& ports);

  WinApplication app;
  std::unique_ptr<TForm1> form;
  FormView view;
};

}  // namespace tarnock::winface
