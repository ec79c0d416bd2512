// What a person sees of the Win32 face: native controls read through the Win32 API.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "winface/form_view.h"

namespace tarnock::test {

using winface::WindowHandle;

struct Geometry {
  int left, top, width, height;  // relative to the parent's client area
  bool operator==(const Geometry&) const = default;
};

std::wstring ClassName(WindowHandle window);
std::wstring Text(WindowHandle window);
WindowHandle Parent(WindowHandle window);
Geometry Place(WindowHandle window);
// The client area's size as width and height.
Geometry ClientSize(WindowHandle window);
// The window's frame and place on the screen.
Geometry ScreenPlace(WindowHandle window);
Geometry WorkArea();
struct FrameLook {
  bool caption, closeBox, minimizeBox, maximizeBox, sizable;
  bool operator==(const FrameLook&) const = default;
};
FrameLook Frame(WindowHandle window);
bool Exists(WindowHandle window);
bool Shown(WindowHandle window);
bool Enabled(WindowHandle window);
WindowHandle Focus();
// Tells the window that it now stands on a monitor of `dpi`, as Windows does when it moves.
void MoveToDpi(WindowHandle window, int dpi);
// Closes the window as its close box does, `ms` from now, while the thread's messages are
// dispatched (by a run's waits, for example).
void CloseLater(WindowHandle window, int ms);
// Sends the message Windows sends every top-level window when a device is added or removed.
void TellDeviceChange(WindowHandle window);
// Dispatches the thread's messages until `done` or `ms` have passed; `done`'s last answer.
bool DispatchUntil(const std::function<bool()>& done, int ms = 5000);

struct FontLook {
  std::wstring face;
  int height;  // pixels, the character height
  bool bold;
};
FontLook Font(WindowHandle window);

// Combo boxes.
bool IsDropDownList(WindowHandle combo);
std::vector<std::wstring> Items(WindowHandle combo);
int Selection(WindowHandle combo);
// The Down key, as a person picks the next item of a closed drop-down list.
void PressDown(WindowHandle combo);

// The gauge's position and range, as the progress bar messages give them.
int Position(WindowHandle gauge);
int RangeMax(WindowHandle gauge);

// A message box or task dialog on screen.
enum class BoxIcon { None, Error, Information, Other };
struct Box {
  std::wstring caption;
  BoxIcon icon = BoxIcon::None;
  std::vector<std::wstring> shownTexts;  // static texts on screen, in child order
  std::vector<std::wstring> buttons;     // texts of the buttons on screen
};
Box Describe(WindowHandle box);
// Presses the button of `box` that shows `text`; false when there is none.
bool PressButton(WindowHandle box, const std::wstring& text);

}  // namespace tarnock::test
