/*
 * Computes SHA-256 with libsodium, reading files in chunks so that memory use does not grow with
 * their size.
 */
#include "common/sha256.h"

#include <array>
#include <fstream>

namespace tarnock {

Sha256::Sha256() { crypto_hash_sha256_init(&state_); }

Sha256& Sha256::Update(std::string_view bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
  return *this;
}

std::string Sha256::HexDigest() {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state_, digest.data());
  // sodium_bin2hex also writes a closing NUL: 32 bytes need 65 characters, and pop_back drops the
  // last.
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

std::string FileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Sha256 digest;
  char chunk[1 << 16];
  // The last, short read fails but still leaves gcount() bytes to hash.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    digest.Update({chunk, static_cast<size_t>(in.gcount())});
  return in.bad() ? std::string() : digest.HexDigest();
}

}  // namespace tarnock
