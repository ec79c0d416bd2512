// What the packer asks of the system's console and command line, one file per system:
// console_posix.cpp (termios on the controlling terminal), console_win32.cpp (the console's
// input mode and the ANSI code page).
#pragma once

#include <optional>
#include <string>

namespace tarnock::pack {

// Shows `prompt` on the terminal and reads one line there with the echo off, so the password
// never shows; the echo is on again afterwards. The line without its end, in UTF-8, as
// minisign reads passwords. nullopt with the reason in `error` when there is no terminal
// (input from a pipe or a file) or it cannot be read.
std::optional<std::string> AskPassword(const std::string& prompt, std::string& error);

// Whether every command-line argument reached the program as it was given. Windows hands
// `main` its arguments in the ANSI code page, with a look-alike or "?" in place of a character
// that page lacks; false with the argument named in `error` then. Always true on Linux.
bool ArgumentsArrivedWhole(std::string& error);

// A command-line argument as the flash file's texts hold it, in Windows-1252 (arguments
// arrive in UTF-8 on Linux, in the ANSI code page on Windows). nullopt when it holds a
// character that code page lacks.
std::optional<std::string> ArgumentToCp1252(const std::string& argument);

}  // namespace tarnock::pack
