// A fresh folder under the system's temp folder, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_path.h"

namespace tarnock::test {

class TempDir {
 public:
  TempDir() : path_(MakeTempDir("tarnock-serial")) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnock::test
