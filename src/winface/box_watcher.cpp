#include "winface/box_watcher.h"

#include <windows.h>

#include <map>
#include <string_view>

namespace tarnock::winface {
namespace {

// The watchers' handlers by the ids of their thread timers: a timer's callback learns no more.
thread_local std::map<UINT_PTR, std::function<void(HWND)>*> handlers;

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  if (std::wstring_view(name) == L"#32770" && ::IsWindowVisible(window) &&
      ::IsWindowEnabled(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  const auto it = handlers.find(timer);
  HWND box = FindBox();
  if (it == handlers.end() || !box) return;
  (*it->second)(box);
  // As a person would: press the box's OK button.
  if (HWND ok = ::GetDlgItem(box, IDOK)) ::SendMessageW(ok, BM_CLICK, 0, 0);
}

}  // namespace

HWND FindBox() {
  HWND box = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&box));
  return box;
}

BoxWatcher::BoxWatcher(std::function<void(WindowHandle box)> onBox, int intervalMs)
    : onBox_(std::move(onBox)) {
  timer_ = ::SetTimer(nullptr, 0, static_cast<UINT>(intervalMs), OnTimer);
  handlers[timer_] = &onBox_;
}

BoxWatcher::~BoxWatcher() {
  ::KillTimer(nullptr, timer_);
  handlers.erase(timer_);
}

}  // namespace tarnock::winface
