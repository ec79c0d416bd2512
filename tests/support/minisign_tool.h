// Keys and signatures made by the real minisign tool, as a maker makes them (Linux hosts).
#pragma once

#include <filesystem>
#include <string>

namespace tarnock::test {

struct MinisignKey {
  std::filesystem::path pub;     // the public key file
  std::filesystem::path secret;  // the secret key file
  std::string id;                // the key id, as minisign names it
};

// A new key pair `name`.pub and `name`.key in `dir`; the secret key is encrypted with
// `password`, or not at all when it is empty.
MinisignKey MakeMinisignKey(const std::filesystem::path& dir, const std::string& name,
                            const std::string& password = "");

// Signs `file` with `key` (not encrypted) into `file`.minisig: prehashed as minisign signs by
// default, or with the legacy algorithm.
void MinisignSign(const MinisignKey& key, const std::filesystem::path& file, bool legacy = false);

}  // namespace tarnock::test
