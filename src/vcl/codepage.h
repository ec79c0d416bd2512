// The core keeps its texts in Windows-1252; the faces show them in UTF-8 (Qt, console) or
// UTF-16 (the Win32 API).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vcl {

// Every byte of `text` read as a Windows-1252 character, written in UTF-8. The five bytes
// that code page leaves unassigned (81, 8D, 8F, 90, 9D) become U+FFFD.
std::string Cp1252ToUtf8(std::string_view text);

// The same characters as Cp1252ToUtf8, in UTF-16, for the Win32 API's wide calls.
std::u16string Cp1252ToUtf16(std::string_view text);

// Cp1252ToUtf8 with every CR LF turned into LF: a message as a face shows it.
std::string FaceText(std::string_view text);

// A UTF-8 text as the console prints it, where parts of it may come from outside (a flash
// file, a process name, a device): every control character but the line break (00-1F, 7F and
// the C1 controls U+0080-U+009F) and every byte that is no part of a UTF-8 character is shown
// as \xNN, one per byte, lower-case hex; a backslash followed by "x" is shown as \x5c. So no
// text can move the cursor, clear the screen or retitle the terminal, and every "\x" printed
// is such an escape.
std::string Printable(std::string_view text);

// A one-line UTF-8 text from outside (a port's description) as the core's labels hold it: as
// Printable, with the line break escaped as well (\x0a), in Windows-1252; a character that code
// page lacks becomes "?".
std::string Cp1252Line(std::string_view text);

// The Windows-1252 bytes of the UTF-8 text `text`, controls included; nullopt when it is no
// well-formed UTF-8 or holds a character that code page lacks.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

}  // namespace vcl
