// The application seam on Win32: message pumping, modal message boxes, ending the program.
#pragma once

#include "vcl/vcl.h"

namespace tarnock::winface {

class FormView;

class WinApplication final : public vcl::TApplication {
 public:
  // The window that owns the boxes and that Terminate closes; must outlive its use here.
  void Attach(FormView& view) { view_ = &view; }

  // Dispatches the thread's pending messages (paint, input, the keyboard's dialog navigation),
  // then returns.
  void ProcessMessages() override;
  // A modal box with one OK button: the error or the information icon, `text` as its
  // message and, when `detail` is non-empty, `detail` behind the box's expandable details
  // (a task dialog). Texts are Windows-1252. Once closing the window was asked for, returns at
  // once without a box, so the run goes on to its end.
  void MessageDlg(vcl::TMsgDlgType type, const std::string& text,
                  const std::string& detail) override;
  // Closes the window; the message loop ends when the current event returns.
  void Terminate() override;

 private:
  FormView* view_ = nullptr;
};

// Runs the thread's message loop until the window is closed; returns the exit code.
int RunMessageLoop(FormView& view);

}  // namespace tarnock::winface
