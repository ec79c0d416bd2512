// What reading and writing minisign's texts share: their lines, base64 and the signed bytes.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnock::minisign::format {

inline constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
inline constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The text's lines without their LF or CR LF; blank lines at the end are dropped.
inline std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Decodes standard base64 that fills `out` exactly; false for anything else.
template <size_t N>
bool Base64(std::string_view text, std::array<uint8_t, N>& out) {
  size_t length = 0;
  const char* end = nullptr;
  return sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                           sodium_base64_VARIANT_ORIGINAL) == 0 &&
         length == N && end == text.data() + text.size();
}

template <size_t N>
std::string ToBase64(const std::array<uint8_t, N>& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(N, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), N, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

// The BLAKE2b-512 hash that a prehashed ("ED") signature covers.
inline std::array<uint8_t, crypto_generichash_BYTES_MAX> Blake2b512(std::string_view message) {
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const uint8_t*>(message.data()),
                     message.size(), nullptr, 0);
  return hash;
}

// What the global signature covers: the file's signature, then the trusted comment.
inline std::string GlobalMessage(const std::array<uint8_t, 64>& signature,
                                 std::string_view trustedComment) {
  std::string message(reinterpret_cast<const char*>(signature.data()), signature.size());
  message += trustedComment;
  return message;
}

}  // namespace tarnock::minisign::format
