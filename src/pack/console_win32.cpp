/*
 * Reads a password from the Windows console with the echo off, and checks that command-line
 * arguments survive the change of character set. In the packer's main, ArgumentsArrivedWhole runs
 * before parsing and refuses an argument that the ANSI code page could only hold with a
 * substitute. ArgumentToCp1252 then relies on that code page when it takes an argument through
 * UTF-16 to Windows-1252. AskPassword stands apart from both and returns UTF-8.
 */
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <iterator>
#include <string>

#include "common/translate.h"
#include "pack/console.h"

namespace tarnock::pack {

std::optional<std::string> AskPassword(const std::string& prompt, std::string& error) {
  // The console itself, not stdin: the password never comes from a pipe by mistake.
  const HANDLE in =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD shown = 0;
  // The old mode must be known before the echo is changed, or it could not be restored. Whichever
  // handle did open is closed here.
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &shown)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    error = Localized(N_("no console to ask for the password on"));
    return std::nullopt;
  }
  DWORD written = 0;
  // The echo goes before the prompt shows, so nothing typed once it shows is echoed.
  SetConsoleMode(in, (shown & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                         ENABLE_PROCESSED_INPUT);
  WriteConsoleA(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  wchar_t typed[512];
  DWORD count = 0;
  const BOOL read = ReadConsoleW(in, typed, static_cast<DWORD>(std::size(typed)), &count, nullptr);
  SetConsoleMode(in, shown);
  // With the echo off, Enter moved nothing on the screen; this ends the prompt's line.
  WriteConsoleA(out, "\r\n", 2, &written, nullptr);
  CloseHandle(in);
  CloseHandle(out);
  while (count > 0 && (typed[count - 1] == L'\n' || typed[count - 1] == L'\r')) --count;
  std::optional<std::string> password;
  if (read) {
    // UTF-8, as minisign on any system derives the key from the password's bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, typed, static_cast<int>(count), nullptr, 0,
                                         nullptr, nullptr);
    // An empty line gives size 0 and so an empty password; nullopt is kept for a read that failed.
    password.emplace(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, typed, static_cast<int>(count), password->data(), size, nullptr,
                        nullptr);
  } else {
    error = Localized(N_("the password cannot be read from the console"));
  }
  SecureZeroMemory(typed, sizeof typed);
  return password;
}

bool ArgumentsArrivedWhole(std::string& error) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return true;  // nothing to compare with: take them as they came
  int lacking = 0;
  // Starts at 1 to skip the program's name, so lacking is the argument's number as people count
  // and 0 can mean none.
  for (int i = 1; i < count && lacking == 0; ++i) {
    BOOL substituted = FALSE;
    // WC_NO_BEST_FIT_CHARS keeps Windows from choosing a lookalike character, which would not be
    // reported in substituted. With the null buffer nothing is stored, only judged.
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, arguments[i], -1, nullptr, 0, nullptr,
                        &substituted);
    if (substituted) lacking = i;
  }
  LocalFree(arguments);
  if (lacking == 0) return true;
  error = Format(Localized("argument %s holds a character that the system's ANSI code page lacks"),
                 {std::to_string(lacking)});
  return false;
}

std::optional<std::string> ArgumentToCp1252(const std::string& argument) {
  // The calls below return 0 for no input as they do for a failure, so an empty argument is
  // answered first.
  if (argument.empty()) return argument;
  const int size = static_cast<int>(argument.size());
  const int wide =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, argument.data(), size, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring utf16(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, argument.data(), size, utf16.data(), wide);
  BOOL lacking = FALSE;
  const int narrow = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, utf16.data(), wide, nullptr, 0,
                                         nullptr, &lacking);
  if (narrow <= 0 || lacking) return std::nullopt;
  std::string text(static_cast<size_t>(narrow), '\0');
  WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, utf16.data(), wide, text.data(), narrow, nullptr,
                      &lacking);
  return text;
}

}  // namespace tarnock::pack
