#include "winface/text.h"

#include "vcl/codepage.h"

namespace tarnock::winface {

std::wstring WideText(std::string_view text) {
  const std::u16string wide = vcl::Cp1252ToUtf16(text);
  return {wide.begin(), wide.end()};
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::vector<std::wstring> ComboItems(HWND combo) {
  std::vector<std::wstring> items;
  const auto count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const auto length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring item(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                   reinterpret_cast<LPARAM>(item.data()));
    item.resize(static_cast<size_t>(length));
    items.push_back(item);
  }
  return items;
}

std::wstring FontFace(const std::string& name) {
  if (name == "MS Sans Serif") return L"Microsoft Sans Serif";
  return WideText(name);
}

}  // namespace tarnock::winface
