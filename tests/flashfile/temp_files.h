// Files for the flash file tests: written byte for byte into a temp folder made at run time.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/flash_file.h"

namespace tarnock::test {

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One keyed text line with its CR LF.
inline std::string KeyedLine(const std::string& section, const std::string& key,
                             const std::string& value) {
  return "(" + section + ", " + key + ") = \"" + value + "\"\r\n";
}

}  // namespace tarnock::test
