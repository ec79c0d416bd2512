#include "winface/win_application.h"

#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include "winface/form_view.h"
#include "winface/text.h"

namespace tarnock::winface {
namespace {

// One message for the window: the keyboard's dialog navigation (Tab, accelerators) first.
void Dispatch(FormView* view, MSG& message) {
  if (view && ::IsWindow(view->Window()) && ::IsDialogMessageW(view->Window(), &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

}  // namespace

void WinApplication::ProcessMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Not ours to end: the loop that runs the program sees it after the current event.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(view_, message);
  }
}

void WinApplication::MessageDlg(vcl::TMsgDlgType type, const std::string& text,
                                const std::string& detail) {
  if (view_ && view_->Closing()) return;
  HWND owner = view_ ? view_->Window() : nullptr;
  const bool error = type == vcl::TMsgDlgType::mtError;
  const wchar_t* caption = error ? L"Error" : L"Information";
  const std::wstring message = WideText(text);
  if (detail.empty()) {
    ::MessageBoxW(owner, message.c_str(), caption,
                  MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
    return;
  }
  const std::wstring details = WideText(detail);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = caption;
  config.pszMainIcon = error ? TD_ERROR_ICON : TD_INFORMATION_ICON;
  config.pszContent = message.c_str();
  config.pszExpandedInformation = details.c_str();
  ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

void WinApplication::Terminate() {
  if (view_) ::SendMessageW(view_->Window(), WM_CLOSE, 0, 0);
}

int RunMessageLoop(FormView& view) {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(&view, message);
  return static_cast<int>(message.wParam);
}

}  // namespace tarnock::winface
