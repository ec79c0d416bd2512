// Secret keys and signing, as `minisign -G` and `minisign -S` do them.
#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "common/translate.h"
#include "signature/minisign.h"
#include "signature/minisign_format.h"

namespace tarnock::minisign {

namespace {

// The secret key's bytes: algorithm, key derivation, checksum algorithm, the derivation's
// salt and limits, then the part a password encrypts.
constexpr size_t kAlgorithm = 0, kDerivation = 2, kChecksumAlgorithm = 4, kSalt = 6,
                 kOpsLimit = kSalt + crypto_pwhash_scryptsalsa208sha256_SALTBYTES,
                 kMemLimit = kOpsLimit + 8, kSecret = kMemLimit + 8;
// With scrypt's 32-byte salt the offsets above come to 38 for the operations limit, 46 for the
// memory limit and 54 for the secret part.
constexpr size_t kKeyIdBytes = 8, kKeyBytes = 64, kChecksumBytes = crypto_generichash_BYTES;
constexpr size_t kSecretBytes = kKeyIdBytes + kKeyBytes + kChecksumBytes;
// 54 bytes in front plus 8 + 64 + 32 secret bytes make 158, the exact length the base64 line must
// decode to.
constexpr size_t kKeyFileBytes = kSecret + kSecretBytes;

// Reads 8 bytes with the lowest first, whatever the machine's own byte order; the caller must have
// all 8 in range.
uint64_t LittleEndian64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Zeroes `bytes` however the scope is left.
class Wiped {
 public:
  // Keeps a bare pointer and owns nothing. Declare it after the buffer it covers: locals are
  // destroyed in reverse order, so the wipe then runs while the buffer still exists. The buffer
  // must not be moved or reallocated meanwhile.
  Wiped(void* bytes, size_t size) : bytes_(bytes), size_(size) {}
  ~Wiped() { sodium_memzero(bytes_, size_); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;

 private:
  void* bytes_;
  size_t size_;
};

// Compares as many bytes as `text` has, so `bytes` must hold at least that many.
bool Is(const uint8_t* bytes, std::string_view text) {
  return std::memcmp(bytes, text.data(), text.size()) == 0;
}

}  // namespace

// Checks run from the cheap to the costly: line layout, length, marker bytes, then the password
// and scrypt, the checksum, and last the match of the key's halves. Each failure returns early,
// and the Wiped guards clear the buffers on that way out too.
std::optional<SecretKey> ParseSecretKey(std::string_view text,
                                        const std::function<std::optional<std::string>()>& password,
                                        std::string& error) {
  if (!Ready()) {
    error = N_("libsodium cannot start");
    return std::nullopt;
  }
  const std::vector<std::string_view> lines = format::Lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(format::kUntrustedPrefix)) {
    error = N_("a secret key is a comment line and one line of base64");
    return std::nullopt;
  }
  std::array<uint8_t, kKeyFileBytes> raw{};
  const Wiped rawWiped(raw.data(), raw.size());
  if (!format::Base64(lines[1], raw)) {
    // A second decode at the public key's 42 bytes serves only the message, telling a mixed-up key
    // file from a damaged one.
    std::array<uint8_t, 2 + 8 + 32> publicKey{};
    error = format::Base64(lines[1], publicKey)
                ? N_("this is a public key; signing needs the secret key")
                : N_("the key line is not a minisign secret key in base64");
    return std::nullopt;
  }
  if (!Is(&raw[kAlgorithm], "Ed")) {
    error = N_("the key is not an Ed25519 key");
    return std::nullopt;
  }
  if (!Is(&raw[kChecksumAlgorithm], "B2")) {
    error = N_("the key's checksum is not BLAKE2b");
    return std::nullopt;
  }
  // Two forms are accepted: "Sc" for scrypt, or two zero bytes for a key stored in the clear.
  const bool encrypted = Is(&raw[kDerivation], "Sc");
  if (!encrypted && !(raw[kDerivation] == 0 && raw[kDerivation + 1] == 0)) {
    error = N_("the key is encrypted in a way other than scrypt");
    return std::nullopt;
  }
  if (encrypted) {
    std::optional<std::string> secret = password();
    if (!secret) {
      error = N_("the key is encrypted, and no password was given");
      return std::nullopt;
    }
    // Placed after the null check because it needs the string's data; from here on the password is
    // wiped on success and failure alike.
    const Wiped secretWiped(secret->data(), secret->size());
    // scrypt yields one stream byte for each byte of the secret part, 104 in all: id, key and
    // checksum.
    std::array<uint8_t, kSecretBytes> stream{};
    const Wiped streamWiped(stream.data(), stream.size());
    const uint64_t memLimit = LittleEndian64(&raw[kMemLimit]);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), secret->data(),
                                           secret->size(), &raw[kSalt],
                                           LittleEndian64(&raw[kOpsLimit]), memLimit) != 0) {
      // The shift turns bytes into whole MiB: 1073741824 >> 20 is 1024.
      error = Format(
          "the key cannot be decrypted: scrypt failed with the key's limits (%s MiB of "
          "memory)",
          {std::to_string(memLimit >> 20)});
      return std::nullopt;
    }
    // XOR with the stream decrypts in place. A wrong password raises no error here; it leaves
    // garbage that the checksum comparison below catches.
    for (size_t i = 0; i < stream.size(); ++i) raw[kSecret + i] ^= stream[i];
  }

  // These three pointers look into `raw`, so they hold plain text only after the decryption above
  // and are valid only while `raw` lives.
  const uint8_t* keyId = &raw[kSecret];
  const uint8_t* key = keyId + kKeyIdBytes;
  const uint8_t* stored = key + kKeyBytes;
  std::array<uint8_t, kChecksumBytes> checksum{};
  crypto_generichash_state state;
  // The checksum covers the algorithm marker, key id and key, in that order; the salt and limits
  // stay outside it.
  crypto_generichash_init(&state, nullptr, 0, checksum.size());
  crypto_generichash_update(&state, &raw[kAlgorithm], 2);
  crypto_generichash_update(&state, keyId, kKeyIdBytes);
  crypto_generichash_update(&state, key, kKeyBytes);
  crypto_generichash_final(&state, checksum.data(), checksum.size());
  sodium_memzero(&state, sizeof state);
  // `minisign -G -W` leaves an unencrypted key's checksum zero.
  const bool unchecked =
      !encrypted && std::all_of(stored, stored + kChecksumBytes, [](uint8_t b) { return b == 0; });
  // The exemption is for unencrypted keys alone: a decrypted checksum is compared whatever it
  // holds. sodium_memcmp takes the same time wherever the bytes differ.
  if (!unchecked && sodium_memcmp(checksum.data(), stored, kChecksumBytes) != 0) {
    error = encrypted ? N_("wrong password: the decrypted key does not match its checksum")
                      : N_("the key does not match its checksum: it is damaged");
    return std::nullopt;
  }
  // The key's second half is its public key, which its first half (the seed) makes.
  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
  // Rebuilds all 64 bytes from the 32-byte seed and compares them with the stored key. For a key
  // whose checksum is left zero, this is the check that finds damaged key bytes. Signing mixes the
  // public half into the signature, so a wrong half would give signatures that do not verify.
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> remade{};
  const Wiped remadeWiped(remade.data(), remade.size());
  crypto_sign_seed_keypair(publicKey.data(), remade.data(), key);
  if (sodium_memcmp(remade.data(), key, kKeyBytes) != 0) {
    error = N_("the key's halves do not belong together: it is damaged");
    return std::nullopt;
  }

  // Copies id and key out of `raw`, which is wiped on return; the caller holds the remaining copy.
  SecretKey secretKey;
  std::copy_n(keyId, kKeyIdBytes, secretKey.id.begin());
  std::copy_n(key, kKeyBytes, secretKey.key.begin());
  return secretKey;
}

// Signs twice: first the message's hash, then that signature joined with the trusted comment. The
// second step needs the first one's result, so the order is fixed. The four lines written at the
// end are those ParseSignature reads.
std::string Sign(const SecretKey& key, std::string_view message, std::string_view trustedComment,
                 std::string_view untrustedComment) {
  Ready();
  const std::array<uint8_t, crypto_generichash_BYTES_MAX> hash = format::Blake2b512(message);
  // Bytes 0-1 hold the marker, 2-9 the key id and 10-73 the signature, the offsets ParseSignature
  // copies from.
  std::array<uint8_t, 2 + 8 + 64> signature{'E', 'D'};
  std::copy(key.id.begin(), key.id.end(), signature.begin() + 2);
  std::array<uint8_t, 64> bare{};
  crypto_sign_detached(bare.data(), nullptr, hash.data(), hash.size(), key.key.data());
  std::copy(bare.begin(), bare.end(), signature.begin() + 10);
  // Takes the bare 64 bytes, without marker and id, just as Verify rebuilds the message from
  // Signature::signature.
  const std::string global = format::GlobalMessage(bare, trustedComment);
  std::array<uint8_t, 64> globalSignature{};
  crypto_sign_detached(globalSignature.data(), nullptr,
                       reinterpret_cast<const uint8_t*>(global.data()), global.size(),
                       key.key.data());
  std::string text;
  // The untrusted comment goes in after both signatures are made and is covered by neither, so it
  // can change without breaking verification.
  text.append(format::kUntrustedPrefix).append(untrustedComment).append("\n");
  text.append(format::ToBase64(signature)).append("\n");
  text.append(format::kTrustedPrefix).append(trustedComment).append("\n");
  text.append(format::ToBase64(globalSignature)).append("\n");
  return text;
}

}  // namespace tarnock::minisign
