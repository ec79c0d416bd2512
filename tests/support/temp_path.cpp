#include "support/temp_path.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace tarnock::test {

std::filesystem::path MakeTempDir(const std::string& prefix) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path dir = base / (prefix + "-" + std::to_string(random()));
    std::error_code error;
    // create_directory is false for a folder that exists: someone else's, try another name.
    if (std::filesystem::create_directory(dir, error)) return dir;
  }
  throw std::runtime_error("cannot make a temp folder under " + base.string());
}

}  // namespace tarnock::test
