// Signatures in the format of the minisign tool: Ed25519 over a file ("Ed", the legacy
// algorithm) or over the file's BLAKE2b-512 hash ("ED"), each carrying a trusted comment that a
// second signature covers. This unit reads and writes the texts; the cryptography is
// libsodium's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnock::minisign {

// The 8 random bytes that name a key pair, as they stand in the key and signature files.
using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512 hash
  KeyId keyId{};
  std::array<uint8_t, 64> signature{};
  std::string trustedComment;                 // the text after "trusted comment: "
  std::array<uint8_t, 64> globalSignature{};  // over `signature` followed by the comment
};

struct SecretKey {
  KeyId id{};
  std::array<uint8_t, 64> key{};  // libsodium's Ed25519 secret key (seed and public key)
};

// The key id as minisign prints it: the bytes as a little-endian number in upper-case hex,
// without leading zeros (up to 16 digits).
std::string KeyIdText(const KeyId& id);

// Starts libsodium once; false when it cannot start (no signature can then be checked).
bool Ready();

// A public key file's text: an "untrusted comment:" line, then the key in base64 on the
// next; a text of the base64 line alone is taken too. nullopt with the reason in `error`.
std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string& error);

// A .minisig file's text: "untrusted comment: ...", the signature in base64, "trusted
// comment: ...", the global signature in base64 (line ends LF or CR LF). nullopt with the
// reason in `error` for anything else, an unknown algorithm included.
std::optional<Signature> ParseSignature(std::string_view text, std::string& error);

enum class Verification {
  kGood,
  kWrongKey,           // the signature names another key id
  kBadSignature,       // the message is not what was signed
  kBadTrustedComment,  // the trusted comment is not what was signed
};

// Checks `signature` over `message` with `key`, as `minisign -V` does: the key ids match, the
// signature covers the message (or its hash, for "ED"), the global signature covers the
// signature and the trusted comment.
Verification Verify(const PublicKey& key, const Signature& signature, std::string_view message);

// A secret key file's text, as `minisign -G` writes it: unencrypted (-W), or encrypted with a
// password, which is asked of `password` only then. nullopt with the reason in `error` (a
// wrong password shows as a checksum mismatch).
std::optional<SecretKey> ParseSecretKey(std::string_view text,
                                        const std::function<std::optional<std::string>()>& password,
                                        std::string& error);

// The .minisig text for `message`, prehashed ("ED") as minisign signs by default, with
// `trustedComment` (one line) covered by the global signature.
std::string Sign(const SecretKey& key, std::string_view message, std::string_view trustedComment,
                 std::string_view untrustedComment = "signature from tarnock-pack secret key");

}  // namespace tarnock::minisign
