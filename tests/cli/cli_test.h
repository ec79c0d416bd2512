// The fixture of the tarnock-cli tests: a temp folder to run in.
#pragma once

#include <gtest/gtest.h>

#include "support/cli_process.h"
#include "support/flash_file.h"

namespace tarnock::test {

inline constexpr const char* kNoFile = "Tarnock (00200): Error while open file: flash.dat\n";
inline constexpr const char* kBadHeader = "Tarnock (00201): Error in header of file: flash.dat\n";

class CliTest : public testing::Test {
 protected:
  TempCwd cwd;
};

}  // namespace tarnock::test
