/*
 * Turns minisign public key and signature texts into fixed-size structures and checks a message
 * against them. Both parsers take the same path: split into lines, decode base64 into an array of
 * the exact length, test the two marker bytes, then copy the fields from fixed offsets. They stop
 * at the first mismatch, leaving its reason in `error`. Verify takes the parsed structures and
 * starts libsodium through Ready before its first signature check.
 */
#include "signature/minisign.h"

#include <sodium.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "common/translate.h"
#include "signature/minisign_format.h"

namespace tarnock::minisign {

namespace {

// Verifies one Ed25519 signature; libsodium takes no empty message pointer as null.
bool VerifyDetached(const std::array<uint8_t, 64>& signature, const uint8_t* message, size_t length,
                    const std::array<uint8_t, 32>& key) {
  static const uint8_t kNothing = 0;
  return crypto_sign_verify_detached(signature.data(), length ? message : &kNothing, length,
                                     key.data()) == 0;
}

}  // namespace

std::string KeyIdText(const KeyId& id) {
  uint64_t number = 0;
  // Runs from the last byte to the first, so byte 0 ends up lowest: an id of 34 12 followed by six
  // zero bytes gives 0x1234 and prints as "1234".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) number = number << 8 | *byte;
  char text[20];
  std::snprintf(text, sizeof text, "%" PRIX64, number);
  return text;
}

bool Ready() {
  // The static runs sodium_init once, on the first call, and keeps its result. A return of 1 means
  // libsodium was already started, so only negative values count as failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string& error) {
  std::vector<std::string_view> lines = format::Lines(text);
  if (!lines.empty() && lines.front().starts_with(format::kUntrustedPrefix)) {
    // Dropping the comment line leaves both accepted forms with exactly one line, which the size
    // check below relies on.
    lines.erase(lines.begin());
  }
  if (lines.size() != 1) {
    error = N_("a public key is a comment line and one line of base64");
    return std::nullopt;
  }
  // Marker, key id and key make 42 bytes, so the line must be 56 base64 characters; Base64 refuses
  // shorter and longer data.
  std::array<uint8_t, 2 + 8 + 32> raw{};
  if (!format::Base64(lines.front(), raw)) {
    error = N_("the key line is not a minisign public key in base64");
    return std::nullopt;
  }
  if (raw[0] != 'E' || raw[1] != 'd') {
    error = N_("the key is not an Ed25519 key");
    return std::nullopt;
  }
  PublicKey key;
  std::copy(raw.begin() + 2, raw.begin() + 10, key.id.begin());
  std::copy(raw.begin() + 10, raw.end(), key.key.begin());
  return key;
}

std::optional<Signature> ParseSignature(std::string_view text, std::string& error) {
  const std::vector<std::string_view> lines = format::Lines(text);
  if (lines.size() != 4) {
    error = Format("a signature has four lines, it has %s", {std::to_string(lines.size())});
    return std::nullopt;
  }
  if (!lines[0].starts_with(format::kUntrustedPrefix)) {
    error = N_("the first line is not an untrusted comment");
    return std::nullopt;
  }
  std::array<uint8_t, 2 + 8 + 64> raw{};
  if (!format::Base64(lines[1], raw)) {
    error = N_("the second line is not a signature in base64");
    return std::nullopt;
  }
  Signature signature;
  // Only the case of the second letter tells the two algorithms apart: "ED" signs the hash, "Ed"
  // the file's own bytes.
  if (raw[0] == 'E' && raw[1] == 'D') {
    signature.prehashed = true;
  } else if (!(raw[0] == 'E' && raw[1] == 'd')) {
    error = N_("the signature's algorithm is neither Ed nor ED");
    return std::nullopt;
  }
  std::copy(raw.begin() + 2, raw.begin() + 10, signature.keyId.begin());
  std::copy(raw.begin() + 10, raw.end(), signature.signature.begin());
  if (!lines[2].starts_with(format::kTrustedPrefix)) {
    error = N_("the third line is not a trusted comment");
    return std::nullopt;
  }
  signature.trustedComment = lines[2].substr(format::kTrustedPrefix.size());
  if (!format::Base64(lines[3], signature.globalSignature)) {
    error = N_("the fourth line is not the trusted comment's signature in base64");
    return std::nullopt;
  }
  return signature;
}

Verification Verify(const PublicKey& key, const Signature& signature, std::string_view message) {
  // The id only selects a key and is covered by neither signature. Comparing it first spares
  // hashing the message for keys that cannot match.
  if (signature.keyId != key.id) return Verification::kWrongKey;
  if (!Ready()) return Verification::kBadSignature;
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  bool good = false;
  if (signature.prehashed) {
    const std::array<uint8_t, crypto_generichash_BYTES_MAX> hash = format::Blake2b512(message);
    good = VerifyDetached(signature.signature, hash.data(), hash.size(), key.key);
  } else {
    good = VerifyDetached(signature.signature, bytes, message.size(), key.key);
  }
  if (!good) return Verification::kBadSignature;
  // Reached only with a good file signature, so kBadTrustedComment implies that the message itself
  // matched.
  const std::string global = format::GlobalMessage(signature.signature, signature.trustedComment);
  if (!VerifyDetached(signature.globalSignature, reinterpret_cast<const uint8_t*>(global.data()),
                      global.size(), key.key)) {
    return Verification::kBadTrustedComment;
  }
  return Verification::kGood;
}

}  // namespace tarnock::minisign
