// The face controller: what every window of the form does the same way, whatever its toolkit.
// It lays the controls out, follows the form's changes, sizes labels to their texts, runs the
// user's actions on the model, lets a run under way go on to its end when the window is
// closed, and decides which message box a run gets. It is the run's application seam. A
// toolkit only creates and updates its native controls, measures text and shows boxes, behind
// NativeWindow.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "vcl/vcl.h"

namespace tarnock::face {

enum class BoxIcon { Error, Information };

// A modal message box with one OK button. Texts are Windows-1252; `detail`, when non-empty,
// sits behind the box's own way of showing more (Qt's "Show Details...", a task dialog's
// expandable details), hidden until asked for.
struct Box {
  BoxIcon icon;
  std::string caption;
  std::string text;
  std::string detail;
  bool operator==(const Box&) const = default;
};

// The box a run's MessageDlg asks for, its caption, text and detail in the program's language.
Box BoxFor(vcl::TMsgDlgType type, const std::string& text, const std::string& detail);

// A model text (Windows-1252) as people see it: in the program's language, Windows-1252 again.
// A text that cannot be read so, or a translation that code page cannot hold, stays as it is.
std::string ShownText(const std::string& text);

// The gauge's text: the whole percent done, cut rather than rounded ("99%" at 995 of 1000).
std::string GaugeText(const vcl::TGauge& gauge);

// What a toolkit does for the controller. Sizes and places are the window's pixels; texts are
// the model's (Windows-1252), converted by the toolkit.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  // Pixels of the form's design (96 dpi) in the window's pixels.
  virtual int Scale(int pixels) const = 0;
  // Places a control relative to its parent's client area.
  virtual void Place(const vcl::TControl& control, int left, int top, int width, int height) = 0;
  // How wide `control` must be to show `text` whole in its font: a label the text's width; a
  // button the text without its accelerator's mark, with the button's own margins.
  virtual int TextWidth(const vcl::TControl& control, const std::string& text) = 0;
  // A label's, static text's or button's text as shown; buttons keep "&" as their
  // accelerator's mark.
  virtual void SetText(const vcl::TControl& control, const std::string& text) = 0;
  virtual void SetItems(const vcl::TComboBox& combo, const std::vector<std::string>& items) = 0;
  // -1: nothing selected.
  virtual void SetSelection(const vcl::TComboBox& combo, int index) = 0;
  // The gauge's range and progress as the model holds them, and its text.
  virtual void SetGauge(const vcl::TGauge& gauge, const std::string& text) = 0;
  virtual void SetState(const vcl::TControl& control, bool enabled, bool visible) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetFocus(const vcl::TControl& control) = 0;

  // Dispatches the pending messages of the window (paint, input) once, then returns.
  virtual void ProcessMessages() = 0;
  // Shows `box` modally, owned by the window; returns once the user has closed it.
  virtual void ShowBox(const Box& box) = 0;
  // Asks the window to close, as its close box does.
  virtual void CloseWindow() = 0;
  // Hides the window while a run goes on to its end.
  virtual void HideWindow() = 0;
  // Destroys the window and ends the program's message loop.
  virtual void EndProgram() = 0;
};

// How long a window waits after the system tells of a device change before it reads the ports
// again: one adapter plugged in makes a burst of changes (its node, its links, the registry).
inline constexpr int kDeviceSettleMs = 250;

class FaceController final : public vcl::TApplication {
 public:
  FaceController() = default;
  ~FaceController() override;
  FaceController(const FaceController&) = delete;
  FaceController& operator=(const FaceController&) = delete;

  // Takes `native` as the window of `form`: lays its controls out and keeps them in step with
  // the form (form.OnChange) until Detach. Both must outlive their use here.
  void Attach(vcl::TForm& form, NativeWindow& native);
  void Detach();

  // Places every control as designed at the window's scale; labels then fit their texts.
  void Layout();
  // The text `control` shows now (Windows-1252, in the program's language), the width the
  // window says it needs and the width it has: a label may grow to its parent's edge, other
  // controls keep their designed width. The text is seen whole when needed <= room.
  struct TextFit {
    std::string text;
    int needed;
    int room;
  };
  TextFit Fit(const vcl::TControl& control) const;
  // The window is on screen: the active control takes the focus.
  void Shown();
  // The user's actions: a button pressed (its event, a whole run for Next, returns when it
  // has), an item of a drop-down list chosen. The model's own changes come back by OnChange.
  void Pressed(vcl::TButton& button);
  void Chose(vcl::TComboBox& combo, int index);
  // The system says a device came or went; the form looks at its ports again.
  void DevicesChanged();
  // Closing the window was asked for (close box or Terminate). Idle, the program ends at once;
  // during an event the window hides, the run goes on to its end without its boxes, and the
  // program ends when that event returns.
  void CloseAsked();
  bool Closing() const { return closing_; }

  // The run's application seam.
  void ProcessMessages() override;
  // No box once closing was asked for, so the run goes on to its end.
  void MessageDlg(vcl::TMsgDlgType type, const std::string& text,
                  const std::string& detail) override;
  void Terminate() override;

 private:
  void Sync(const vcl::TControl& control);
  void SyncForm();
  // Labels size themselves to their text, so that a substitute font wider than the designed
  // one, or a longer translation, does not cut it off; they stay within their parent.
  void FitLabel(const vcl::TControl& label);

  vcl::TForm* form_ = nullptr;
  NativeWindow* native_ = nullptr;
  // What each drop-down list shows: its native items are replaced only when they change.
  std::unordered_map<const vcl::TControl*, std::vector<std::string>> shownItems_;
  int eventDepth_ = 0;
  bool closing_ = false;
};

}  // namespace tarnock::face
