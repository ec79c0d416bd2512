// Texts between the model (Windows-1252 byte strings) and the Win32 API's wide calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnock::winface {

// A model text for the wide API: each Windows-1252 byte as its character.
std::wstring WideText(std::string_view text);

// A window's text as the wide API gives it.
std::wstring WindowText(HWND window);

// The items of a combo box, in its order.
std::vector<std::wstring> ComboItems(HWND combo);

// The face to ask for in place of the model's font name: a raster face, which cannot scale
// with the monitor's dpi, gives way to its TrueType successor.
std::wstring FontFace(const std::string& name);

}  // namespace tarnock::winface
