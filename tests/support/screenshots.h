// The screenshot program of this build's window (Qt offscreen, Win32 under Wine), run as a
// person runs it: the pictures it must leave, in each language.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_process.h"
#include "support/flash_file.h"

namespace tarnock::test {

// Runs tarnock-screenshot DIR in an empty folder and expects it to end well, having told and
// left each page and the box in English and in German, in the script's order, each a PNG
// file, each German picture other than its English one.
inline void ExpectScreenshotsInEachLanguage() {
  TempCwd cwd;
  const std::filesystem::path dir = cwd.path() / "shots";
  CliProcess program(ProgramPath("tarnock-screenshot"), {dir.string()}, cwd.path());
  const CliResult result = program.Finish(60000);
  EXPECT_EQ(result.status, 0) << result.err;
  const char* const pictures[] = {"1-port-page", "2-flash-page", "4-message-box", "3-closing-page"};
  std::string told;
  for (const char* ending : {"", "-de"}) {
    for (const char* picture : pictures) {
      told += "wrote " + (dir / (std::string(picture) + ending + ".png")).string() + "\n";
    }
  }
  EXPECT_EQ(result.out, told);
  for (const char* picture : pictures) {
    SCOPED_TRACE(picture);
    const std::string english = ReadFile(dir / (std::string(picture) + ".png"));
    const std::string german = ReadFile(dir / (std::string(picture) + "-de.png"));
    EXPECT_TRUE(english.starts_with("\x89PNG"));
    EXPECT_TRUE(german.starts_with("\x89PNG"));
    EXPECT_TRUE(german != english) << "the German picture is the English one";
  }
}

}  // namespace tarnock::test
