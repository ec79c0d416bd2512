// Fresh temp folders for tests, on every platform.
#pragma once

#include <filesystem>
#include <string>

namespace tarnock::test {

// Makes a new, empty folder "<prefix>-<random>" under the system's temp folder; throws when
// none can be made.
std::filesystem::path MakeTempDir(const std::string& prefix);

}  // namespace tarnock::test
