// The application seam on Qt: the event loop, modal message boxes, ending the program.
#pragma once

#include "vcl/vcl.h"

namespace tarnock::gui {

class FormView;

class QtApplication final : public vcl::TApplication {
 public:
  // The window that parents the boxes and that Terminate closes; must outlive its use here.
  void Attach(FormView& view) { view_ = &view; }

  // Processes the pending Qt events once, then returns.
  void ProcessMessages() override;
  // A modal QMessageBox (error or information icon, one OK button) with `text` and, when
  // non-empty, `detail` as its detailed text; both Windows-1252. Once closing the window was
  // asked for, returns at once without a box, so the run goes on to its end.
  void MessageDlg(vcl::TMsgDlgType type, const std::string& text,
                  const std::string& detail) override;
  // Closes the window; the program ends when the current event returns.
  void Terminate() override;

 private:
  FormView* view_ = nullptr;
};

}  // namespace tarnock::gui
