// The Win32 face of a form: one native control per model control, kept in step with the
// form's state, handing user input back to the model. Places and sizes are the model's at
// 96 dpi, scaled to the window's monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "vcl/vcl.h"

// The Win32 handles as windows.h declares them, without its macros here.
struct HWND__;
struct HFONT__;

namespace tarnock::winface {

using WindowHandle = HWND__*;

class FormView {
 public:
  // Builds the window (hidden) and one control per control of `form` (place, size, texts,
  // fonts, state) and takes over form.OnChange until the view is destroyed. `form` must
  // outlive the view.
  explicit FormView(vcl::TForm& form);
  ~FormView();
  FormView(const FormView&) = delete;
  FormView& operator=(const FormView&) = delete;

  WindowHandle Window() const { return window_; }
  // The control that renders `control`; nullptr for a control of another form.
  WindowHandle HandleFor(const vcl::TControl* control) const;
  // Presses the button that renders `button` as a mouse click would; returns when the click's
  // event (a whole run, for Next) has returned.
  void Press(const vcl::TControl* button) const;
  // Shows the window centred on its monitor's work area and makes it the active window.
  void ShowCentred();
  // The dots per inch the window is laid out for (96 at 100 % scaling).
  int Dpi() const { return dpi_; }
  // True once closing the window was asked for (close box or Terminate). A run under way then
  // goes on to its end; the window is destroyed and the message loop ends when the event that
  // started the run returns.
  bool Closing() const { return closing_; }

  // The window's messages, from its window procedure.
  std::intptr_t Handle(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

 private:
  WindowHandle Build(vcl::TControl& control, WindowHandle parent, int id);
  // Places every control and sets the fonts for the current dpi.
  void Layout();
  void Sync(const vcl::TControl& control);
  void SyncForm();
  // A user's command on control `id`.
  void Command(int id, int code);
  // Runs a user action on the model (which may run a whole flash run).
  void RunEvent(const std::function<void()>& action);
  // Pixels at 96 dpi to pixels at the window's dpi.
  int Scale(int pixels) const;
  // The control's font (the form's for nullptr) at the window's dpi.
  HFONT__* Font(const vcl::TControl* control);

  vcl::TForm& form_;
  WindowHandle window_ = nullptr;
  int dpi_ = 96;
  std::unordered_map<const vcl::TControl*, WindowHandle> handles_;
  // Fonts by (name, points, bold) at the current dpi, owned here.
  std::map<std::tuple<std::string, int, bool>, HFONT__*> fonts_;
  int eventDepth_ = 0;
  bool closing_ = false;
};

}  // namespace tarnock::winface
