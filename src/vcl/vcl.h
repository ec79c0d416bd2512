// Stand-in for the application framework the window is written against: plain controls
// that hold their state and report every change, the form that owns them, the
// application seam (message processing, modal message box, terminate) and the
// framework's conversion error. No GUI toolkit here: the face controller renders this
// state in both windows and answers the application seam there; the console answers it too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vcl {

// The framework's conversion error. Raised by StrToInt (and the conversions built on it)
// for a text that is no number; what() names the text, e.g. '12a' is not a valid integer value.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The framework's Copy: `count` characters of `text` from the 1-based position `index`;
// characters the text does not have are absent (the result is shorter, possibly empty).
inline std::string Copy(const std::string& text, size_t index, size_t count) {
  if (index < 1 || index > text.size()) return std::string();
  return text.substr(index - 1, count);
}

enum class ControlKind { Panel, Label, Button, StaticText, ComboBox, Gauge };

class TForm;

// One control: kind, parent, place and size in pixels relative to the parent, caption,
// font and visibility. Every setter that changes something tells the form (OnChange).
class TControl {
 public:
  TControl(TForm& form, ControlKind kind, std::string name, TControl* parent);
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string Name;
  const ControlKind Kind;
  TControl* const Parent;  // nullptr: the form's client area
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Sunken = false;   // panels: lowered bevel (pages and separator lines)
  std::string FontName;  // empty: the form's font
  int FontSize = 0;      // points; 0: the form's font size
  bool FontBold = false;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Makes this control the form's active control.
  void SetFocus();

 protected:
  void Changed();
  TForm& form_;

 private:
  std::string caption_;
  bool visible_ = true;
  bool enabled_ = true;
};

using TPanel = TControl;
using TLabel = TControl;
using TStaticText = TControl;

class TButton : public TControl {
 public:
  TButton(TForm& form, std::string name, TControl* parent)
      : TControl(form, ControlKind::Button, std::move(name), parent) {}
  std::function<void()> OnClick;
  // Presses the button: runs OnClick when the button is enabled and visible.
  void Click();
};

// Drop-down list without typing. Once Sorted is switched on, the items stay in ascending
// byte order, also for items added later (COM10 before COM2).
class TComboBox : public TControl {
 public:
  TComboBox(TForm& form, std::string name, TControl* parent)
      : TControl(form, ControlKind::ComboBox, std::move(name), parent) {}
  int ItemHeight = 0;

  const std::vector<std::string>& Items() const { return items_; }
  void Clear();
  // Appends (or, when sorted, inserts in order) one item; duplicates and empty texts allowed.
  // The selected item stays selected.
  void Add(const std::string& item);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  int ItemIndex() const { return itemIndex_; }
  // Selects item `index`; -1 (or any index outside the list) selects nothing.
  void SetItemIndex(int index);
  // The user chose item `index`: selects it, then runs OnSelect. The program's own
  // SetItemIndex runs no event.
  void Choose(int index);
  std::function<void()> OnSelect;
  // The selected item's text; empty when nothing is selected.
  std::string Text() const;

 private:
  std::vector<std::string> items_;
  bool sorted_ = false;
  int itemIndex_ = -1;
};

// Bar gauge; Progress is kept within MinValue..MaxValue.
class TGauge : public TControl {
 public:
  TGauge(TForm& form, std::string name, TControl* parent)
      : TControl(form, ControlKind::Gauge, std::move(name), parent) {}
  int MinValue = 0;
  int MaxValue = 100;
  int Progress() const { return progress_; }
  void SetProgress(int value);
  // The whole percent of the range that Progress has reached, cut rather than rounded.
  int PercentDone() const {
    const int span = MaxValue - MinValue;
    return span > 0 ? (progress_ - MinValue) * 100 / span : 0;
  }

 private:
  int progress_ = 0;
};

// The form: caption, client size, font, the controls it owns (in creation order) and the
// active control. OnChange is called with the control that changed, or nullptr when the
// form's own caption or active control changed.
class TForm {
 public:
  TForm() = default;
  virtual ~TForm() = default;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  std::string FontName = "MS Sans Serif";
  int FontSize = 8;
  int ClientWidth = 0;
  int ClientHeight = 0;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);
  TControl* ActiveControl() const { return active_; }
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
  TControl* FindControl(const std::string& name) const;

  std::function<void(TControl*)> OnChange;

  // Brings a view in step with the whole form, then hands it every change through OnChange:
  // `control` with the control that changed, `form` when the form's own caption or active
  // control changed.
  void Follow(const std::function<void(const TControl&)>& control,
              const std::function<void()>& form);

  // The machine's devices may have changed: a port plugged in or out. A form that shows
  // ports looks at them again.
  virtual void DevicesChanged() {}

 protected:
  template <class T>
  T* AddControl(std::unique_ptr<T> control) {
    T* raw = control.get();
    controls_.push_back(std::move(control));
    return raw;
  }

 private:
  friend class TControl;
  void Notify(TControl* control) {
    if (OnChange) OnChange(control);
  }
  std::string caption_;
  TControl* active_ = nullptr;
  std::vector<std::unique_ptr<TControl>> controls_;
};

enum class TMsgDlgType { mtError, mtInformation };

// The application seam: what a run needs of the framework's application object.
class TApplication {
 public:
  virtual ~TApplication() = default;
  // Lets the window process its pending messages (repaint, input); returns at once.
  virtual void ProcessMessages() = 0;
  // Modal message box with one OK button; returns when the user has closed it.
  // `detail` is optional extra text (one line per entry) a face may offer behind the box.
  virtual void MessageDlg(TMsgDlgType type, const std::string& text, const std::string& detail) = 0;
  // Closes the main window; the program ends once the current event returns.
  virtual void Terminate() = 0;
};

}  // namespace vcl
