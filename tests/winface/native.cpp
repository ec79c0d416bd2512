#include "native.h"

#include <windows.h>
// After windows.h.
#include <commctrl.h>
#include <dbt.h>

#include "winface/text.h"

namespace tarnock::test {
namespace {

BoxIcon IconKind(HICON icon) {
  if (!icon) return BoxIcon::None;
  if (icon == ::LoadIconW(nullptr, IDI_ERROR)) return BoxIcon::Error;
  if (icon == ::LoadIconW(nullptr, IDI_INFORMATION)) return BoxIcon::Information;
  return BoxIcon::Other;
}

std::vector<HWND> Children(HWND window) {
  std::vector<HWND> children;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

}  // namespace

std::wstring ClassName(WindowHandle window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

std::wstring Text(WindowHandle window) { return winface::WindowText(window); }

WindowHandle Parent(WindowHandle window) { return ::GetAncestor(window, GA_PARENT); }

Geometry Place(WindowHandle window) {
  RECT rect;
  ::GetWindowRect(window, &rect);
  ::MapWindowPoints(HWND_DESKTOP, Parent(window), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Geometry ClientSize(WindowHandle window) {
  RECT rect;
  ::GetClientRect(window, &rect);
  return {0, 0, rect.right, rect.bottom};
}

Geometry ScreenPlace(WindowHandle window) {
  RECT rect;
  ::GetWindowRect(window, &rect);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Geometry WorkArea() {
  RECT rect;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rect, 0);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

FrameLook Frame(WindowHandle window) {
  const auto style = static_cast<unsigned long>(::GetWindowLongPtrW(window, GWL_STYLE));
  return {(style & WS_CAPTION) == WS_CAPTION, (style & WS_SYSMENU) != 0,
          (style & WS_MINIMIZEBOX) != 0, (style & WS_MAXIMIZEBOX) != 0,
          (style & WS_THICKFRAME) != 0};
}

bool Exists(WindowHandle window) { return ::IsWindow(window); }
bool Shown(WindowHandle window) { return ::IsWindowVisible(window); }
bool Enabled(WindowHandle window) { return ::IsWindowEnabled(window); }
WindowHandle Focus() { return ::GetFocus(); }

void MoveToDpi(WindowHandle window, int dpi) {
  RECT suggested;
  ::GetWindowRect(window, &suggested);
  ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

void CloseLater(WindowHandle window, int ms) {
  static HWND target = nullptr;
  target = window;
  ::SetTimer(nullptr, 0, static_cast<UINT>(ms), [](HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    ::PostMessageW(target, WM_CLOSE, 0, 0);
  });
}

void TellDeviceChange(WindowHandle window) {
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

bool DispatchUntil(const std::function<bool()>& done, int ms) {
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (!done()) {
    if (::GetTickCount64() > end) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(10);
  }
  return true;
}

FontLook Font(WindowHandle window) {
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
  LOGFONTW look{};
  ::GetObjectW(font, sizeof look, &look);
  return {look.lfFaceName, look.lfHeight < 0 ? -look.lfHeight : look.lfHeight,
          look.lfWeight >= FW_BOLD};
}

bool IsDropDownList(WindowHandle combo) {
  return (::GetWindowLongPtrW(combo, GWL_STYLE) & 3) == CBS_DROPDOWNLIST;
}

std::vector<std::wstring> Items(WindowHandle combo) { return winface::ComboItems(combo); }

int Selection(WindowHandle combo) {
  return static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

void PressDown(WindowHandle combo) {
  ::SetFocus(combo);
  ::SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
  ::SendMessageW(combo, WM_KEYUP, VK_DOWN, 0);
}

int Position(WindowHandle gauge) {
  return static_cast<int>(::SendMessageW(gauge, PBM_GETPOS, 0, 0));
}

int RangeMax(WindowHandle gauge) {
  return static_cast<int>(::SendMessageW(gauge, PBM_GETRANGE, FALSE, 0));
}

Box Describe(WindowHandle box) {
  Box described;
  described.caption = Text(box);
  for (HWND child : Children(box)) {
    if (!::IsWindowVisible(child)) continue;
    const std::wstring name = ClassName(child);
    const auto style = static_cast<unsigned long>(::GetWindowLongPtrW(child, GWL_STYLE));
    if (name == L"Static" && (style & SS_TYPEMASK) == SS_ICON) {
      described.icon = IconKind(reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0)));
    } else if (name == L"Static" && !Text(child).empty()) {
      described.shownTexts.push_back(Text(child));
    } else if (name == L"Button") {
      described.buttons.push_back(Text(child));
    }
  }
  return described;
}

bool PressButton(WindowHandle box, const std::wstring& text) {
  for (HWND child : Children(box)) {
    if (ClassName(child) == L"Button" && Text(child) == text && ::IsWindowVisible(child)) {
      ::SendMessageW(child, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

}  // namespace tarnock::test
