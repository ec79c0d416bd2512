// Conversions between texts, numbers and byte strings. Byte strings are std::string, one
// char per byte, any value allowed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vcl/printf_format.h"

// The framework's integer conversion. Skips leading blanks; then either an optional sign and
// decimal digits within the signed 32-bit range, or "$", "x", "X", "0x" or "0X" followed by
// hexadecimal digits (either case, at most eight significant ones; leading zeros do not
// count) taken as the 32-bit pattern they spell. Nothing may follow, not even a blank.
// Throws vcl::EConvertError for anything else; its what() is
// '<text>' is not a valid integer value.
int32_t StrToInt(std::string_view text);

// Removes every blank, puts "$" in front and reads the rest with StrToInt; returns the low
// 16, 32 or 8 bits without a range test. Throws vcl::EConvertError (naming "$" + the text
// without blanks) for an empty text, a character that is no hexadecimal digit, or more than
// eight significant digits.
uint16_t HexStrToWord(std::string_view text);
uint32_t HexStrToDWord(std::string_view text);
uint8_t HexStrToByte(std::string_view text);

// Removes every blank, then turns each pair of hexadecimal digits from the left into one byte
// through HexStrToByte; a last single digit makes a byte of its own; an empty text gives an
// empty result. Throws vcl::EConvertError for a pair holding a character that is no
// hexadecimal digit.
std::string HexStrToBin(std::string_view text);
// The same into `result` (replaced, its capacity reused), for callers that convert many lines.
void HexStrToBin(std::string_view text, std::string& result);

// Upper-case hexadecimal pairs separated by one blank ("02 06 03"); the reverse of HexStrToBin.
std::string BinToHexStr(std::string_view bytes);

// printf into a std::string.
std::string FormatText(const char* format, ...) TARNOCK_PRINTF_FORMAT(1, 2);

// Two bytes, high byte first.
std::string WordToBin(uint16_t w);
// Four bytes, most significant first.
std::string DWordToBin(uint32_t d);

// `whenTrue` for flag 1, `whenFalse` for flag 0; for any other flag `result` keeps its value.
void SelectStr(int flag, const std::string& whenTrue, const std::string& whenFalse,
               std::string& result);
// Convenience for a boolean flag.
std::string SelectStr(bool flag, const std::string& whenTrue, const std::string& whenFalse);
