#include "vcl/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace vcl {
namespace {

// Code points of bytes 80-9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

char16_t CodePoint(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t{byte};
}

void AppendUtf8(std::string& out, char16_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the UTF-8 character at the start of `text`; 0 when it starts with no
// well-formed one (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
size_t Utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The code point of the UTF-8 character of `length` bytes (Utf8Length's) at the start of
// `text`; any of 4 bytes as 0x10000, beyond every code page character.
uint32_t CodePointAt(std::string_view text, size_t length) {
  const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(text[k])); };
  if (length == 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (length == 3) return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  if (length == 4) return 0x10000;
  return byte(0);
}

// The Windows-1252 byte of code point `cp`; -1 when the code page lacks it.
int Cp1252Byte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  const auto* found = std::find(kHigh.begin(), kHigh.end(), static_cast<char16_t>(cp));
  if (cp == 0xFFFD || cp >= 0x10000 || found == kHigh.end()) return -1;
  return 0x80 + static_cast<int>(found - kHigh.begin());
}

// True for a control character but the line break: C0, DEL, and the C1 controls (U+0080 to
// U+009F, C2 80 to C2 9F in UTF-8), which terminals obey as well.
bool IsControl(std::string_view character) {
  const auto first = static_cast<uint8_t>(character[0]);
  if (character.size() == 1) return (first < 0x20 && first != '\n') || first == 0x7F;
  return character.size() == 2 && first == 0xC2 && static_cast<uint8_t>(character[1]) < 0xA0;
}

// Each byte of `bytes` as \xNN.
void AppendEscaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<uint8_t>(c));
    out += escape;
  }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) AppendUtf8(out, CodePoint(c));
  return out;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char c : text) out += CodePoint(c);
  return out;
}

std::string FaceText(std::string_view text) {
  std::string out = Cp1252ToUtf8(text);
  std::string::size_type at = 0;
  while ((at = out.find("\r\n", at)) != std::string::npos) out.erase(at, 1);
  return out;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(text.substr(i));
    const std::string_view character = text.substr(i, length == 0 ? 1 : length);
    const bool escapeLike = character == "\\" && text.substr(i + 1, 1) == "x";
    if (length == 0 || IsControl(character) || escapeLike) {
      AppendEscaped(out, character);
    } else {
      out.append(character);
    }
    i += character.size();
  }
  return out;
}

std::string Cp1252Line(std::string_view text) {
  const std::string printable = Printable(text);
  std::string out;
  out.reserve(printable.size());
  for (size_t i = 0; i < printable.size();) {
    const std::string_view rest = std::string_view(printable).substr(i);
    const size_t length = Utf8Length(rest);
    i += length;
    if (rest.front() == '\n') {
      out += "\\x0a";
    } else {
      const int byte = Cp1252Byte(CodePointAt(rest, length));
      out += byte >= 0 ? static_cast<char>(byte) : '?';
    }
  }
  return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    const size_t length = Utf8Length(rest);
    const int byte = length == 0 ? -1 : Cp1252Byte(CodePointAt(rest, length));
    if (byte < 0) return std::nullopt;
    out += static_cast<char>(byte);
    i += length;
  }
  return out;
}

}  // namespace vcl
