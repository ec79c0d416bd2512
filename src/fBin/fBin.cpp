#include "fBin/fBin.h"

#include <optional>

#include "vcl/vcl.h"

namespace {

constexpr int kMaxHexDigits = 8;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digits only, at least one, at most eight after leading zeros.
std::optional<uint32_t> ParseHexDigits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint32_t value = 0;
  int significant = 0;
  for (char c : digits) {
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    if (significant > 0 || d != 0) ++significant;
    if (significant > kMaxHexDigits) return std::nullopt;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return value;
}

std::optional<int32_t> ParseInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string_view rest = text.substr(i);
  for (std::string_view prefix : {"$", "0x", "0X", "x", "X"}) {
    if (rest.starts_with(prefix)) {
      const auto bits = ParseHexDigits(rest.substr(prefix.size()));
      if (!bits) return std::nullopt;
      return static_cast<int32_t>(*bits);
    }
  }
  bool negative = false;
  size_t j = 0;
  if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) negative = rest[j++] == '-';
  if (j == rest.size()) return std::nullopt;
  // Accumulate the magnitude in 64 bits so that -2147483648 fits before the sign is applied.
  int64_t magnitude = 0;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; j < rest.size(); ++j) {
    const char c = rest[j];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

[[noreturn]] void ThrowNotAnInteger(std::string_view text) {
  throw vcl::EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

// "$" + the text without blanks, read by StrToInt; the 32-bit pattern.
uint32_t HexStrToBits(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  const auto bits = ParseHexDigits(digits);
  if (!bits) ThrowNotAnInteger("$" + digits);
  return *bits;
}

}  // namespace

int32_t StrToInt(std::string_view text) {
  const auto value = ParseInt(text);
  if (!value) ThrowNotAnInteger(text);
  return *value;
}

uint16_t HexStrToWord(std::string_view text) { return static_cast<uint16_t>(HexStrToBits(text)); }

uint32_t HexStrToDWord(std::string_view text) { return HexStrToBits(text); }

uint8_t HexStrToByte(std::string_view text) { return static_cast<uint8_t>(HexStrToBits(text)); }

std::string HexStrToBin(std::string_view text) {
  std::string result;
  HexStrToBin(text, result);
  return result;
}

void HexStrToBin(std::string_view text, std::string& result) {
  result.clear();
  // A pair (or the last single digit) is collected on the stack: the loader converts every
  // line of the flash file through here and should not allocate per byte.
  char pair[2];
  size_t held = 0;
  auto flush = [&] {
    const auto bits = ParseHexDigits({pair, held});
    if (!bits) ThrowNotAnInteger("$" + std::string(pair, held));
    result += static_cast<char>(*bits);
    held = 0;
  };
  for (char c : text) {
    if (c == ' ') continue;
    pair[held++] = c;
    if (held == 2) flush();
  }
  if (held > 0) flush();
}

std::string WordToBin(uint16_t w) {
  return {static_cast<char>(w >> 8), static_cast<char>(w & 0xFF)};
}

std::string DWordToBin(uint32_t d) {
  return {static_cast<char>(d >> 24), static_cast<char>((d >> 16) & 0xFF),
          static_cast<char>((d >> 8) & 0xFF), static_cast<char>(d & 0xFF)};
}

void SelectStr(int flag, const std::string& whenTrue, const std::string& whenFalse,
               std::string& result) {
  if (flag == 1) {
    result = whenTrue;
  } else if (flag == 0) {
    result = whenFalse;
  }
}

std::string SelectStr(bool flag, const std::string& whenTrue, const std::string& whenFalse) {
  return flag ? whenTrue : whenFalse;
}
