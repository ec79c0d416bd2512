/*
 * Converts text from the ANSI code page to UTF-8 by way of UTF-16.
 */
#include <windows.h>

#include "record/run_record.h"

namespace tarnock {

std::string SystemTextToUtf8(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Without an output buffer the call only returns the length needed, here without a terminating
  // NUL.
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring utf16(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, utf16.data(), wide);
  const int narrow =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(narrow), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, utf8.data(), narrow, nullptr, nullptr);
  return utf8;
}

}  // namespace tarnock
