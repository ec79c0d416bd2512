/*
 * Converts between number texts, hexadecimal texts and byte strings. ParseInt reads decimal texts
 * itself and hands prefixed ones to ParseHexDigits, which also serves the hexadecimal conversions;
 * both report bad input as an empty optional, which their callers turn into vcl::EConvertError
 * through ThrowNotAnInteger. HexStrToBin looks full pairs up in the digit table directly. That
 * constant table is the only shared state, so calls need no order.
 */
#include "fBin/fBin.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "vcl/vcl.h"

namespace {

constexpr int kMaxHexDigits = 8;

// Value of each byte as a hexadecimal digit; -1 for no digit.
constexpr std::array<int8_t, 256> MakeHexValues() {
  std::array<int8_t, 256> table{};
  // 0 is the value of a real digit, so unset entries need -1 to be told apart from it.
  table.fill(-1);
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<int8_t>(c - 'A' + 10);
  return table;
}
constexpr std::array<int8_t, 256> kHexValues = MakeHexValues();

// Where char is signed, a byte above 0x7F would give a negative index without the cast.
int HexDigitValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// Hexadecimal digits, at least one, at most eight after leading zeros; blanks are skipped
// when `skipBlanks` (the hexadecimal conversions remove them before reading).
std::optional<uint32_t> ParseHexDigits(std::string_view digits, bool skipBlanks) {
  uint32_t value = 0;
  int seen = 0;
  int significant = 0;
  for (char c : digits) {
    if (skipBlanks && c == ' ') continue;
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    ++seen;
    // Counting starts at the first nonzero digit: "0000000012" has ten digits seen but two
    // significant.
    if (significant > 0 || d != 0) ++significant;
    // Tested before the shift, so no set bit is ever pushed out of the 32-bit value.
    if (significant > kMaxHexDigits) return std::nullopt;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  // Tells a text without digits from "0", which also leaves value at 0.
  if (seen == 0) return std::nullopt;
  return value;
}

std::optional<int32_t> ParseInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string_view rest = text.substr(i);
  // A prefix is looked for before a sign, so "-$10" falls through to the decimal loop and fails at
  // '$'.
  for (std::string_view prefix : {"$", "0x", "0X", "x", "X"}) {
    if (rest.starts_with(prefix)) {
      const auto bits = ParseHexDigits(rest.substr(prefix.size()), false);
      if (!bits) return std::nullopt;
      // The pattern is reinterpreted, not range-tested: "$FFFFFFFF" gives -1.
      return static_cast<int32_t>(*bits);
    }
  }
  bool negative = false;
  size_t j = 0;
  if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) negative = rest[j++] == '-';
  // A blank text or a lone sign ends here, having no digits.
  if (j == rest.size()) return std::nullopt;
  // Accumulate the magnitude in 64 bits so that -2147483648 fits before the sign is applied.
  int64_t magnitude = 0;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; j < rest.size(); ++j) {
    const char c = rest[j];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Testing after each digit stops the loop long before the 64-bit magnitude could overflow,
    // however long the text.
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Names `prefix` + `text`, the text StrToInt was given.
[[noreturn]] void ThrowNotAnInteger(std::string_view prefix, std::string_view text) {
  std::string message(1, '\'');
  message.append(prefix).append(text).append("' is not a valid integer value");
  throw vcl::EConvertError(message);
}

// "$" + the text without blanks, read by StrToInt; the 32-bit pattern.
uint32_t HexStrToBits(std::string_view text) {
  const auto bits = ParseHexDigits(text, true);
  if (!bits) {
    std::string digits;
    for (char c : text) {
      if (c != ' ') digits += c;
    }
    ThrowNotAnInteger("$", digits);
  }
  return *bits;
}

}  // namespace

int32_t StrToInt(std::string_view text) {
  const auto value = ParseInt(text);
  if (!value) ThrowNotAnInteger("", text);
  return *value;
}

// Only the low bits survive: "12345" gives 0x2345.
uint16_t HexStrToWord(std::string_view text) { return static_cast<uint16_t>(HexStrToBits(text)); }

uint32_t HexStrToDWord(std::string_view text) { return HexStrToBits(text); }

uint8_t HexStrToByte(std::string_view text) { return static_cast<uint8_t>(HexStrToBits(text)); }

std::string HexStrToBin(std::string_view text) {
  std::string result;
  HexStrToBin(text, result);
  return result;
}

void HexStrToBin(std::string_view text, std::string& result) {
  // `text` must not view `result`, which is overwritten from here on. If a later pair throws,
  // `result` is left at this size, partly converted.
  result.resize((text.size() + 1) / 2);  // room for the most bytes the text can make
  size_t count = 0;
  // The pair is converted in place rather than through a "$" text per byte: the loader
  // converts every line of the flash file through here. The outcome is HexStrToByte's.
  char pair[2];
  size_t held = 0;
  for (char c : text) {
    if (c == ' ') continue;
    pair[held++] = c;
    if (held < 2) continue;
    const int high = HexDigitValue(pair[0]);
    const int low = HexDigitValue(pair[1]);
    if (high < 0 || low < 0) ThrowNotAnInteger("$", {pair, 2});
    result[count++] = static_cast<char>(high << 4 | low);
    held = 0;
  }
  // An odd count leaves one digit, which becomes the low half of its byte: "ABC" gives AB 0C.
  if (held > 0) result[count++] = static_cast<char>(HexStrToByte({pair, 1}));
  result.resize(count);
}

std::string WordToBin(uint16_t w) {
  // Shifts fix the order whatever the host's byte order: 0x1234 gives 12 34.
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

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up `args`, so the writing pass needs its own copy.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  // The extra byte is for the terminating zero, which lands on the string's own terminator.
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string BinToHexStr(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    // Text is empty only before the first byte, so no blank leads or trails.
    if (!text.empty()) text += ' ';
    text += kDigits[static_cast<uint8_t>(c) >> 4];
    text += kDigits[static_cast<uint8_t>(c) & 15];
  }
  return text;
}
