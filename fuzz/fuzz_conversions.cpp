// The number and hex conversions against their contracts, each written here a second time
// the plain way. The first input byte picks the conversion, the rest is its text.
#include <optional>
#include <string>

#include "fBin/fBin.h"
#include "fuzz_support.h"
#include "vcl/vcl.h"

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Hex digits only, at least one, at most eight once leading zeros are dropped.
std::optional<uint32_t> HexModel(const std::string& digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsHex)) return std::nullopt;
  const size_t first = digits.find_first_not_of('0');
  if (first != std::string::npos && digits.size() - first > 8) return std::nullopt;
  return first == std::string::npos
             ? 0u
             : static_cast<uint32_t>(std::stoul(digits.substr(first), nullptr, 16));
}

std::optional<int32_t> StrToIntModel(const std::string& text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  const std::string rest = text.substr(start);
  for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
    if (rest.rfind(prefix, 0) == 0) {
      const auto bits = HexModel(rest.substr(std::string(prefix).size()));
      if (!bits) return std::nullopt;
      return static_cast<int32_t>(*bits);
    }
  }
  const size_t digitsFrom = rest[0] == '+' || rest[0] == '-' ? 1 : 0;
  const std::string digits = rest.substr(digitsFrom);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return std::nullopt;
  const size_t first = digits.find_first_not_of('0');
  if (first != std::string::npos && digits.size() - first > 10) return std::nullopt;
  const long long magnitude = first == std::string::npos ? 0 : std::stoll(digits.substr(first));
  const long long value = rest[0] == '-' ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Runs `convert`; its value, or nullopt when it raised the conversion error, whose text must
// then be '<named>' is not a valid integer value.
template <class Convert>
auto Outcome(Convert convert, const std::string& named) -> std::optional<decltype(convert())> {
  try {
    return convert();
  } catch (const vcl::EConvertError& e) {
    // what() is a C string: a text with a NUL in it is named up to the NUL.
    const std::string message = "'" + named + "' is not a valid integer value";
    FUZZ_CHECK(std::string(e.what()) == message.substr(0, message.find('\0')));
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string hexNamed = "$" + WithoutBlanks(text);
  switch (data[0] % 5) {
    case 0:
      FUZZ_CHECK(Outcome([&] { return StrToInt(text); }, text) == StrToIntModel(text));
      break;
    case 1: {
      const auto bits = HexModel(WithoutBlanks(text));
      FUZZ_CHECK(Outcome([&] { return HexStrToDWord(text); }, hexNamed) == bits);
      const auto word = Outcome([&] { return HexStrToWord(text); }, hexNamed);
      FUZZ_CHECK(word.has_value() == bits.has_value() && (!word || *word == (*bits & 0xFFFF)));
      const auto byte = Outcome([&] { return HexStrToByte(text); }, hexNamed);
      FUZZ_CHECK(byte.has_value() == bits.has_value() && (!byte || *byte == (*bits & 0xFF)));
      break;
    }
    case 2: {
      // Pairs from the left, a last single digit a byte of its own.
      const std::string digits = WithoutBlanks(text);
      std::optional<std::string> model = std::string();
      for (size_t i = 0; i < digits.size() && model; i += 2) {
        const auto pair = HexModel(digits.substr(i, 2));
        if (pair)
          *model += static_cast<char>(*pair);
        else
          model.reset();
      }
      std::optional<std::string> got;
      try {
        got = HexStrToBin(text);
      } catch (const vcl::EConvertError&) {
      }
      FUZZ_CHECK(got == model);
      break;
    }
    case 3: {
      // Any bytes survive the way to text and back.
      const std::string hex = BinToHexStr(text);
      FUZZ_CHECK(hex.size() == (text.empty() ? 0 : text.size() * 3 - 1));
      FUZZ_CHECK(HexStrToBin(hex) == text);
      break;
    }
    case 4: {
      uint32_t d = 0;
      for (size_t i = 0; i < text.size() && i < 4; ++i) d = d << 8 | static_cast<uint8_t>(text[i]);
      FUZZ_CHECK(DWordToBin(d) ==
                 std::string({static_cast<char>(d >> 24), static_cast<char>(d >> 16),
                              static_cast<char>(d >> 8), static_cast<char>(d)}));
      FUZZ_CHECK(WordToBin(static_cast<uint16_t>(d)) == DWordToBin(d).substr(2));
      std::string selected = "kept";
      SelectStr(static_cast<int>(d % 4), "T", "F", selected);
      FUZZ_CHECK(selected == (d % 4 == 1 ? "T" : d % 4 == 0 ? "F" : "kept"));
      break;
    }
  }
  return 0;
}
