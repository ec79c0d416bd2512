// SHA-256 as the record names a flash file by it: libsodium's, in hex.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace tarnock {

class Sha256 {
 public:
  Sha256();
  Sha256& Update(std::string_view bytes);
  // The digest of everything given, as 64 lower-case hex digits; the object is spent after it.
  std::string HexDigest();

 private:
  crypto_hash_sha256_state state_;
};

// The digest of `bytes` as 64 lower-case hex digits.
inline std::string Sha256Hex(std::string_view bytes) { return Sha256().Update(bytes).HexDigest(); }

// The digest of the file at `path`; empty when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace tarnock
