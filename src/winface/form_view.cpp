/*
 * Shows a form model as a native window: the constructor builds one window per control, and the
 * face controller then fills, places and updates them through Native. User input runs the other
 * way: a control's WM_COMMAND reaches Handle, passed on by panels where needed, Command turns its
 * id back into the model's control, and the face controller is told. Panels and gauges are window
 * classes painted here. Fonts and sizes depend on dpi_, so a change of dpi runs ApplyDpi before
 * the controls are laid out again. The window pointer in GWLP_USERDATA links FormProc to the view
 * and is cleared before the view goes.
 */
#include "winface/form_view.h"

#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include <string>
#include <utility>

#include "winface/text.h"

namespace tarnock::winface {
namespace {

constexpr wchar_t kFormClass[] = L"TarnockForm";
constexpr wchar_t kPanelClass[] = L"TarnockPanel";
constexpr wchar_t kGaugeClass[] = L"TarnockGauge";
constexpr int kDesignDpi = 96;
// Control ids start above the dialog manager's IDOK and IDCANCEL, which Enter and Escape send.
constexpr int kFirstControlId = 100;
// Place makes an open drop-down list tall enough for this many items.
constexpr int kDropDownItems = 8;
// The timer that tells the controller of a device change once a burst of them has settled.
constexpr UINT_PTR kDeviceTimer = 1;
constexpr COLORREF kGaugeBar = RGB(0, 0, 255);

int WindowDpi(HWND window) {
  // Windows 10 1607 and later know each monitor's dpi; older ones have one for the system.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time, once: a direct import would keep the program from starting where user32
  // lacks the function.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32"), "GetDpiForWindow")));
  if (getDpiForWindow) return static_cast<int>(getDpiForWindow(window));
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

// Pages and separator lines: a plain window with the framework panel's lowered bevel, the
// parent of its page's controls, passing their commands on to the form.
void PaintPanel(HWND panel, HDC dc) {
  RECT rect;
  ::GetClientRect(panel, &rect);
  ::FillRect(dc, &rect, ::GetSysColorBrush(COLOR_BTNFACE));
  // Build stores the control's Sunken flag in the panel's user data; 0 means no bevel.
  if (::GetWindowLongPtrW(panel, GWLP_USERDATA) != 0)
    ::DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
}

// A control sends its notifications to its direct parent only. GA_ROOT jumps over nested panels to
// the form's window, and wParam and lParam stay untouched, so Handle sees the same id and control
// handle as for a control placed directly on the form.
LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
      return ::SendMessageW(::GetAncestor(panel, GA_ROOT), message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(panel, &paint);
      PaintPanel(panel, dc);
      ::EndPaint(panel, &paint);
      return 0;
    }
    // Here the caller supplies the device context in wParam, so BeginPaint and EndPaint have no
    // part in it.
    case WM_PRINTCLIENT:
      PaintPanel(panel, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole panel
  }
  return ::DefWindowProcW(panel, message, wParam, lParam);
}

// The gauge: a bar from its minimum to its maximum with its window text (the percentage)
// drawn in the middle, black on the empty part and white on the bar. It answers the progress
// bar's range and position messages.
struct GaugeState {
  int min = 0;
  int max = 100;
  int pos = 0;
  HFONT font = nullptr;
};

// The state exists from WM_NCCREATE to WM_NCDESTROY; outside that span the pointer is null and
// must not be dereferenced, which is why GaugeProc calls this only in the messages that come
// between.
GaugeState& Gauge(HWND gauge) {
  return *reinterpret_cast<GaugeState*>(::GetWindowLongPtrW(gauge, GWLP_USERDATA));
}

void PaintGauge(HWND gauge, HDC target) {
  const GaugeState& state = Gauge(gauge);
  RECT rect;
  ::GetClientRect(gauge, &rect);
  // Drawn off screen first, so the bar does not flicker while a run moves it.
  HDC dc = ::CreateCompatibleDC(target);
  // Made compatible with the target, not with dc: a fresh memory context holds a monochrome
  // bitmap, and a bitmap compatible with it would lose the colours.
  HBITMAP bitmap = ::CreateCompatibleBitmap(target, rect.right, rect.bottom);
  HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
  ::FillRect(dc, &rect, ::GetSysColorBrush(COLOR_WINDOW));
  ::DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  const int span = state.max - state.min;
  RECT bar = rect;
  // With an inner width of 200, a range of 0 to 100 and position 25, the bar is 200 * 25 / 100 =
  // 50 pixels wide. MulDiv rounds to the nearest pixel and cannot overflow in between; an empty
  // range gives no bar instead of a division by zero.
  bar.right =
      bar.left + (span > 0 ? MulDiv(rect.right - rect.left, state.pos - state.min, span) : 0);
  HBRUSH blue = ::CreateSolidBrush(kGaugeBar);
  ::FillRect(dc, &bar, blue);
  ::DeleteObject(blue);

  wchar_t text[16] = {};
  ::GetWindowTextW(gauge, text, 16);
  HGDIOBJ oldFont =
      ::SelectObject(dc, state.font ? state.font : ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dc, TRANSPARENT);
  const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  // The text is drawn twice at the same place, once clipped to the empty part and once to the bar,
  // so a digit that straddles the bar's end changes colour exactly there. SaveDC and RestoreDC
  // undo the first clip; without that the second would intersect with it and leave nothing.
  RECT empty = rect;
  empty.left = bar.right;
  ::SaveDC(dc);
  ::IntersectClipRect(dc, empty.left, empty.top, empty.right, empty.bottom);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  ::DrawTextW(dc, text, -1, &rect, format);
  ::RestoreDC(dc, -1);
  ::SaveDC(dc);
  ::IntersectClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
  ::SetTextColor(dc, RGB(255, 255, 255));
  ::DrawTextW(dc, text, -1, &rect, format);
  ::RestoreDC(dc, -1);
  ::SelectObject(dc, oldFont);

  // DrawEdge with BF_ADJUST has shrunk rect to the inside of the bevel, so the full area is read
  // again; copying rect alone would leave out the edge. Afterwards the old bitmap goes back into
  // dc first, because a selected bitmap cannot be deleted.
  RECT whole;
  ::GetClientRect(gauge, &whole);
  ::BitBlt(target, 0, 0, whole.right, whole.bottom, dc, 0, 0, SRCCOPY);
  ::SelectObject(dc, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
}

LRESULT CALLBACK GaugeProc(HWND gauge, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The state is attached before DefWindowProc continues the creation, so later messages find
    // it.
    case WM_NCCREATE:
      ::SetWindowLongPtrW(gauge, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new GaugeState));
      break;
    case WM_NCDESTROY:
      // The last message a window gets; nothing can ask for the state after this.
      delete &Gauge(gauge);
      ::SetWindowLongPtrW(gauge, GWLP_USERDATA, 0);
      break;
    case PBM_SETRANGE32:
      Gauge(gauge).min = static_cast<int>(wParam);
      Gauge(gauge).max = static_cast<int>(lParam);
      ::InvalidateRect(gauge, nullptr, FALSE);
      return 0;
    case PBM_GETRANGE: {
      const GaugeState& state = Gauge(gauge);
      // The caller may pass no PBRANGE and want just the one limit that wParam selects.
      if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) *range = {state.min, state.max};
      return wParam ? state.min : state.max;
    }
    case PBM_SETPOS: {
      const int previous = Gauge(gauge).pos;
      Gauge(gauge).pos = static_cast<int>(wParam);
      ::InvalidateRect(gauge, nullptr, FALSE);
      return previous;
    }
    case PBM_GETPOS:
      return Gauge(gauge).pos;
    case WM_SETFONT:
      // The gauge borrows the font and never deletes it; the view owns it and sends a new one
      // before the old is destroyed.
      Gauge(gauge).font = reinterpret_cast<HFONT>(wParam);
      // The low word of lParam is the sender's wish for an immediate redraw.
      if (LOWORD(lParam)) ::InvalidateRect(gauge, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(Gauge(gauge).font);
    case WM_SETTEXT: {
      // DefWindowProc stores the text, and PaintGauge reads it back with GetWindowTextW, so the
      // repaint has to be asked for after this call.
      const LRESULT result = ::DefWindowProcW(gauge, message, wParam, lParam);
      ::InvalidateRect(gauge, nullptr, FALSE);
      return result;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(gauge, &paint);
      PaintGauge(gauge, dc);
      ::EndPaint(gauge, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintGauge(gauge, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      // PaintGauge copies a complete picture over the whole area; erasing first would bring the
      // flicker back.
      return 1;
  }
  return ::DefWindowProcW(gauge, message, wParam, lParam);
}

// The user data is empty while the window is being created and again once the view's destructor
// has cleared it; messages in those phases get the default handling and touch no view.
LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<FormView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  return view ? view->Handle(message, wParam, lParam)
              : ::DefWindowProcW(window, message, wParam, lParam);
}

// The window classes of the face, and the common controls 6 that the manifest names.
void RegisterClasses() {
  // The static local runs the registration once per process, however many views are made;
  // registering a class name a second time would fail.
  static const bool registered = [] {
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = FormProc;
    form.hInstance = instance;
    form.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A system colour brush belongs to Windows and is not to be deleted.
    form.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    form.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    form.lpszClassName = kFormClass;
    // Each class starts as a copy of the one before, so the cursor, background and instance set
    // for the form hold for panel and gauge too.
    WNDCLASSEXW panel = form;
    panel.lpfnWndProc = PanelProc;
    panel.hIcon = nullptr;
    panel.lpszClassName = kPanelClass;
    WNDCLASSEXW gauge = panel;
    gauge.lpfnWndProc = GaugeProc;
    gauge.lpszClassName = kGaugeClass;
    return ::RegisterClassExW(&form) && ::RegisterClassExW(&panel) && ::RegisterClassExW(&gauge);
  }();
  (void)registered;
}

// How wide `text` is in `font` on one line of `window`: as a static control shows it or, with
// `accelerator`, as a button does, "&" marking its accelerator.
int TextExtent(HWND window, HFONT font, const std::wstring& text, bool accelerator) {
  // DT_CALCRECT draws nothing and only sets extent to the text's size. The measure depends on the
  // font selected at that moment, and the old font goes back before the context is released.
  HDC dc = ::GetDC(window);
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT extent{};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
              DT_CALCRECT | DT_SINGLELINE | (accelerator ? 0 : DT_NOPREFIX));
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  return extent.right - extent.left;
}

// Without WS_THICKFRAME the user cannot drag the window to another size. ApplyDpi computes the
// frame from these same two constants, so creation and sizing must keep using them together.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

// One message for the window: the keyboard's dialog navigation (Tab, accelerators) first.
void Dispatch(HWND window, MSG& message) {
  // An earlier message may have destroyed the window, hence the check. A message that
  // IsDialogMessageW has handled must not be dispatched a second time.
  if (::IsWindow(window) && ::IsDialogMessageW(window, &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

}  // namespace

// Without detail a plain message box is enough; with detail a task dialog carries it in its
// expandable part. Both are modal, so the call returns after the user has closed the box.
void ShowBox(HWND owner, const face::Box& box) {
  const bool error = box.icon == face::BoxIcon::Error;
  const std::wstring caption = WideText(box.caption);
  const std::wstring message = WideText(box.text);
  if (box.detail.empty()) {
    ::MessageBoxW(owner, message.c_str(), caption.c_str(),
                  MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
    return;
  }
  const std::wstring details = WideText(box.detail);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Lets Escape and the title bar's close button work, although the dialog has no Cancel button.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  // The config only points at these strings; caption, message and details have to live until
  // TaskDialogIndirect returns.
  config.pszWindowTitle = caption.c_str();
  config.pszMainIcon = error ? TD_ERROR_ICON : TD_INFORMATION_ICON;
  config.pszContent = message.c_str();
  config.pszExpandedInformation = details.c_str();
  ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

// The window as the face controller sees it: the native controls it creates and updates.
class FormView::Native final : public face::NativeWindow {
 public:
  // The view owns this object and outlives it. Its handles, window and dpi are read anew at each
  // call, so a change of dpi needs no update here.
  explicit Native(FormView& view) : view_(view) {}

  int Scale(int pixels) const override { return view_.Scale(pixels); }

  void Place(const vcl::TControl& control, int left, int top, int width, int height) override {
    // The constructor made a window for each control the form had by then; at() throws for any
    // other control.
    HWND handle = view_.handles_.at(&control);
    if (control.Kind != vcl::ControlKind::ComboBox) {
      ::SetWindowPos(handle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    // A drop-down list's window height is that of its open list; its closed field follows the
    // font. Set the list's items and the field so that the closed box is as designed.
    const auto& combo = static_cast<const vcl::TComboBox&>(control);
    // An ItemHeight of 16 at 120 dpi gives 20 pixels; with a box 25 high the window becomes 25 + 8
    // * 20 = 185 high, list included. Without an ItemHeight the items are as high as the box.
    const int item = combo.ItemHeight > 0 ? view_.Scale(combo.ItemHeight) : height;
    ::MoveWindow(handle, left, top, width, height + item * kDropDownItems, FALSE);
    ::SendMessageW(handle, CB_SETITEMHEIGHT, 0, item);
    // What the field's height means differs between implementations: aim, look, correct.
    int field =
        static_cast<int>(::SendMessageW(handle, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    // Each round corrects the field by the error it measures: if 21 is wanted and the box is 24
    // high, the field shrinks by 3. The limit of three rounds ends the loop even where the control
    // never reaches the exact height.
    for (int attempt = 0; attempt < 3; ++attempt) {
      RECT box;
      ::GetWindowRect(handle, &box);
      if (box.bottom - box.top == height) break;
      field += height - (box.bottom - box.top);
      ::SendMessageW(handle, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
  }

  // For a button the result includes its margins. If its ideal width is 75 and its present text
  // takes 45, the margins are 30, and a new text 60 wide needs 90. The text on the button need not
  // be the one asked about, so both are measured.
  int TextWidth(const vcl::TControl& control, const std::string& text) override {
    HWND handle = view_.handles_.at(&control);
    HFONT font = view_.Font(&control);
    const bool button = control.Kind == vcl::ControlKind::Button;
    const int width = TextExtent(handle, font, WideText(text), button);
    if (!button) return width;
    // The button's own margins, as it tells them: its ideal width for the text it shows, less
    // that text's width.
    SIZE ideal{};
    ::SendMessageW(handle, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal));
    return width + ideal.cx - TextExtent(handle, font, WindowText(handle), true);
  }

  void SetText(const vcl::TControl& control, const std::string& text) override {
    HWND handle = view_.handles_.at(&control);
    const std::wstring wide = WideText(text);
    // Setting an unchanged text would still repaint the control.
    if (WindowText(handle) != wide) ::SetWindowTextW(handle, wide.c_str());
  }

  // Resetting the content also drops the selection, so SetSelection has to come after this. The
  // combo box is built without CBS_SORT and keeps the order given, so its indices match the
  // model's.
  void SetItems(const vcl::TComboBox& combo, const std::vector<std::string>& items) override {
    HWND handle = view_.handles_.at(&combo);
    ::SendMessageW(handle, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
      ::SendMessageW(handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideText(item).c_str()));
    }
  }

  // An index of -1 clears the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so a change made by
  // the program does not come back through Command as a user's choice.
  void SetSelection(const vcl::TComboBox& combo, int index) override {
    ::SendMessageW(view_.handles_.at(&combo), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }

  // The range goes before the position, and the text is passed in ready made, since the gauge only
  // paints its window text.
  void SetGauge(const vcl::TGauge& gauge, const std::string& text) override {
    HWND handle = view_.handles_.at(&gauge);
    ::SendMessageW(handle, PBM_SETRANGE32, static_cast<WPARAM>(gauge.MinValue), gauge.MaxValue);
    ::SendMessageW(handle, PBM_SETPOS, static_cast<WPARAM>(gauge.Progress()), 0);
    ::SetWindowTextW(handle, WideText(text).c_str());
  }

  // SW_SHOWNA shows the control without activating it, so updating the state does not take the
  // focus away from another one.
  void SetState(const vcl::TControl& control, bool enabled, bool visible) override {
    HWND handle = view_.handles_.at(&control);
    ::EnableWindow(handle, enabled);
    ::ShowWindow(handle, visible ? SW_SHOWNA : SW_HIDE);
  }

  void SetCaption(const std::string& caption) override {
    const std::wstring text = WideText(caption);
    if (WindowText(view_.window_) != text) ::SetWindowTextW(view_.window_, text.c_str());
  }

  void SetFocus(const vcl::TControl& control) override { ::SetFocus(view_.handles_.at(&control)); }

  // Empties the thread's queue and then returns without waiting. The messages are dispatched here,
  // so button and list handlers can run inside this call, before the code that called it goes on.
  void ProcessMessages() override {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Not ours to end: the loop that runs the program sees it after the current event.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      Dispatch(view_.window_, message);
    }
  }

  void ShowBox(const face::Box& box) override { winface::ShowBox(view_.window_, box); }

  // Takes the same way as the title bar's close button: Handle gets WM_CLOSE and asks the face
  // controller.
  void CloseWindow() override { ::SendMessageW(view_.window_, WM_CLOSE, 0, 0); }

  void HideWindow() override { ::ShowWindow(view_.window_, SW_HIDE); }

  // Destroying the window leads to WM_DESTROY, where Handle posts the quit message if the face
  // controller is closing.
  void EndProgram() override { ::DestroyWindow(view_.window_); }

 private:
  FormView& view_;
};

// The order matters: the window exists before its dpi is read, the controls before ApplyDpi sends
// them fonts, and all of it before Attach hands the native side to the face controller.
FormView::FormView(vcl::TForm& form, face::FaceController& face) : form_(form), face_(face) {
  RegisterClasses();
  window_ =
      ::CreateWindowExW(kFormExStyle, kFormClass, L"", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0,
                        0, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  // Messages before this one (creation) go to DefWindowProc.
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  dpi_ = WindowDpi(window_);
  int id = kFirstControlId;
  for (const auto& control : form.Controls()) {
    // A parent has to precede its children in the form's creation order; otherwise at() finds no
    // handle and throws.
    HWND parent = control->Parent ? handles_.at(control->Parent) : window_;
    // Ids follow the position in Controls(): the first control gets 100, the fourth 103. Command
    // reverses this, so the order must not change while the view lives.
    handles_[control.get()] = Build(*control, parent, id++);
  }
  ApplyDpi();
  native_ = std::make_unique<Native>(*this);
  face_.Attach(form, *native_);
}

FormView::~FormView() {
  // Detached first, so the controller is released from the native side before the windows go. The
  // window may already be gone through EndProgram. Clearing its user data keeps WM_DESTROY away
  // from Handle, and the fonts are deleted last, when no control uses them.
  face_.Detach();
  if (::IsWindow(window_)) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  for (const auto& [key, font] : fonts_) ::DeleteObject(font);
}

HWND FormView::HandleFor(const vcl::TControl* control) const {
  const auto it = handles_.find(control);
  return it == handles_.end() ? nullptr : it->second;
}

// BM_CLICK makes the button send BN_CLICKED as a real click does, and SendMessageW returns only
// after that has been handled.
void FormView::Press(const vcl::TControl* button) const {
  ::SendMessageW(HandleFor(button), BM_CLICK, 0, 0);
}

void FormView::ShowCentred() {
  RECT frame;
  ::GetWindowRect(window_, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // The work area leaves out the taskbar, and its left and top need not be 0 on a second monitor.
  // In an area from 0 to 1920 a window 400 wide starts at 760.
  const RECT& area = monitor.rcWork;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  ::SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  face_.Shown();  // the active control gets the focus once the window can take it
  ::UpdateWindow(window_);
}

std::intptr_t FormView::Handle(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case WM_COMMAND:
      // lParam is the handle of the sending control; commands from menus or accelerator keys have
      // 0 there and are dropped.
      if (lParam != 0) Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CLOSE:
      // Not passed on to DefWindowProc, which would destroy the window at once; the face
      // controller decides.
      face_.CloseAsked();
      return 0;
    case WM_DESTROY:
      if (face_.Closing()) ::PostQuitMessage(0);
      return 0;
    // Setting a timer with the same id restarts it, so each message of a burst postpones the
    // report and the controller hears of it once, after the last.
    case WM_DEVICECHANGE:
      ::SetTimer(window_, kDeviceTimer, face::kDeviceSettleMs, nullptr);
      return TRUE;
    case WM_TIMER:
      // A window timer repeats until it is killed, so it is stopped before the controller is told.
      if (wParam != kDeviceTimer) break;
      ::KillTimer(window_, kDeviceTimer);
      face_.DevicesChanged();
      return 0;
    case WM_DPICHANGED: {
      // Fonts and window size come first, because Layout measures texts and scales places with
      // them. From the suggested rectangle only the position is taken; ApplyDpi has already set
      // the size.
      dpi_ = HIWORD(wParam);
      ApplyDpi();
      face_.Layout();
      ::InvalidateRect(window_, nullptr, TRUE);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

HWND FormView::Build(vcl::TControl& control, HWND parent, int id) {
  const wchar_t* windowClass = nullptr;
  // Without WS_VISIBLE and with zero size, a control stays unseen until Place and SetState are
  // called for it.
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  switch (control.Kind) {
    case vcl::ControlKind::Panel:
      windowClass = kPanelClass;
      style |= WS_CLIPCHILDREN;
      exStyle |= WS_EX_CONTROLPARENT;  // Tab and the buttons' accelerators reach into the page
      break;
    case vcl::ControlKind::Label:
    case vcl::ControlKind::StaticText:
      windowClass = WC_STATICW;
      style |= SS_LEFT | SS_NOPREFIX;  // status texts are shown as they are
      break;
    case vcl::ControlKind::Button:
      windowClass = WC_BUTTONW;
      style |= BS_PUSHBUTTON | WS_TABSTOP;  // "&" marks the accelerator, as in the model
      break;
    case vcl::ControlKind::ComboBox:
      windowClass = WC_COMBOBOXW;
      style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
      break;
    case vcl::ControlKind::Gauge:
      windowClass = kGaugeClass;
      break;
  }
  HWND handle = ::CreateWindowExW(exStyle, windowClass, L"", style, 0, 0, 0, 0, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  ::GetModuleHandleW(nullptr), nullptr);
  if (control.Kind == vcl::ControlKind::Panel) {
    ::SetWindowLongPtrW(handle, GWLP_USERDATA, control.Sunken ? 1 : 0);
  }
  return handle;
}

// 10 design pixels at 144 dpi become 15; MulDiv rounds to the nearest.
int FormView::Scale(int pixels) const { return MulDiv(pixels, dpi_, kDesignDpi); }

// A null control, or one that leaves name or size unset, takes the form's. Controls with the same
// name, size and weight share one font owned by fonts_. The dpi is not part of the key, so the
// cache must be emptied whenever dpi_ changes, as ApplyDpi does.
HFONT FormView::Font(const vcl::TControl* control) {
  const int points = control && control->FontSize > 0 ? control->FontSize : form_.FontSize;
  const bool bold = control && control->FontBold;
  const std::string& name =
      control && !control->FontName.empty() ? control->FontName : form_.FontName;
  const auto key = std::make_tuple(name, points, bold);
  HFONT& font = fonts_[key];
  if (!font) {
    // A negative height asks for the character height without internal leading, the usual reading
    // of a point size: 8 points at 96 dpi are 10.67, rounded to 11 pixels.
    font = ::CreateFontW(-MulDiv(points, dpi_, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                         FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, FontFace(name).c_str());
  }
  return font;
}

void FormView::ApplyDpi() {
  // The old fonts go once no control uses them any more.
  const auto oldFonts = std::exchange(fonts_, {});
  ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(Font(nullptr)), FALSE);

  // The window is as large as the form's client area asks, whatever its frame takes.
  RECT frame{0, 0, Scale(form_.ClientWidth), Scale(form_.ClientHeight)};
  ::AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
  ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The computed frame can differ from the real one, so the client area is measured: if it came
  // out 4 pixels too low, the window is made 4 higher.
  RECT client;
  ::GetClientRect(window_, &client);
  if (client.right != Scale(form_.ClientWidth) || client.bottom != Scale(form_.ClientHeight)) {
    ::SetWindowPos(window_, nullptr, 0, 0,
                   frame.right - frame.left + Scale(form_.ClientWidth) - client.right,
                   frame.bottom - frame.top + Scale(form_.ClientHeight) - client.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // No redraw is asked for here, since the controls have yet to be laid out for the new sizes.
  for (const auto& control : form_.Controls()) {
    ::SendMessageW(handles_.at(control.get()), WM_SETFONT,
                   reinterpret_cast<WPARAM>(Font(control.get())), FALSE);
  }
  for (const auto& [key, font] : oldFonts) ::DeleteObject(font);
}

void FormView::Command(int id, int code) {
  // Id 103 gives index 3. The dialog manager's IDOK (1) and IDCANCEL (2) give negative indices and
  // are ignored.
  const int index = id - kFirstControlId;
  const auto& controls = form_.Controls();
  if (index < 0 || index >= static_cast<int>(controls.size())) return;
  vcl::TControl& control = *controls[static_cast<size_t>(index)];
  if (control.Kind == vcl::ControlKind::Button && code == BN_CLICKED) {
    face_.Pressed(static_cast<vcl::TButton&>(control));
  } else if (control.Kind == vcl::ControlKind::ComboBox && code == CBN_SELCHANGE) {
    // When CBN_SELCHANGE arrives the list has already taken the new selection, so this reads the
    // user's choice.
    const auto index = static_cast<int>(::SendMessageW(handles_.at(&control), CB_GETCURSEL, 0, 0));
    face_.Chose(static_cast<vcl::TComboBox&>(control), index);
  }
}

int RunMessageLoop(FormView& view) {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(view.Window(), message);
  // WM_QUIT makes GetMessageW return 0 and carries the exit code in wParam.
  return static_cast<int>(message.wParam);
}

}  // namespace tarnock::winface
