// libtarnock as a program outside the tree meets it: installed into a scratch prefix with
// cmake --install, a C program built against the installed header and pkg-config file, run
// against tarnock-devsim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/real_rig.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

// The library installed once for every case, and the programs built against it.
class CapiTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = MakeTempDir("tarnock-capi");
    const std::string prefix = prefix_.string();
    for (const char* component : {"libtarnock1", "libtarnock-dev"}) {
      ASSERT_EQ(Shell("cmake --install '" TARNOCK_BUILD_DIR "' --prefix '" + prefix +
                      "' --component " + component + " >/dev/null"),
                0);
    }
    const std::string pkgConfig = "PKG_CONFIG_PATH='" + prefix +
                                  "/" TARNOCK_LIBDIR
                                  "/pkgconfig' pkg-config --cflags --libs tarnock";
    for (const std::string& program : {std::string(TARNOCK_SOURCE_DIR "/tests/capi/capi_check.c"),
                                       std::string(TARNOCK_SOURCE_DIR "/examples/flash.c")}) {
      const std::string out = prefix + "/" + fs::path(program).stem().string();
      ASSERT_EQ(Shell("cc -Wall -Wextra -Werror '" + program + "' $(" + pkgConfig +
                      ") -lpthread -o '" + out + "'"),
                0)
          << program;
    }
  }
  static void TearDownTestSuite() { fs::remove_all(prefix_); }

  static int Shell(const std::string& command) { return std::system(command.c_str()); }

  // Runs the built program `name` with `args` in `cwd`, the installed library found by the
  // loader through LD_LIBRARY_PATH.
  static CliResult Run(const std::string& name, const std::vector<std::string>& args,
                       const fs::path& cwd) {
    std::vector<std::string> all = {"LD_LIBRARY_PATH=" + (prefix_ / TARNOCK_LIBDIR).string(),
                                    (prefix_ / name).string()};
    all.insert(all.end(), args.begin(), args.end());
    CliProcess process("/usr/bin/env", all, cwd);
    return process.Finish(60000);
  }

  static fs::path prefix_;
};

fs::path CapiTest::prefix_;

TEST_F(CapiTest, ACProgramFlashesTheSimulatorByteForByte) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--dump-app", (cwd.path() / "app.bin").string(), "--dump-ext",
                        (cwd.path() / "ext.bin").string()});
  const CliResult result = Run("capi_check", {"flash", devsim.port(), "FLASH.DAT"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out,
            "code 0\n"
            "outcome 0: the flash was successful\n"
            "text: Flash was successful\n"
            "enable mode 05, device 1234, lost port \"\", attempts 1\n"
            "events: status some, progress some, project 1, device 1, message 1, finished 1\n");
  ASSERT_EQ(devsim.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
  EXPECT_TRUE(ReadFile(cwd.path() / "ext.bin") == SampleExtFlash()) << "external flash";
}

TEST_F(CapiTest, TheExampleFlashesTheSimulator) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--dump-app", (cwd.path() / "app.bin").string()});
  const CliResult result = Run("flash", {devsim.port(), "FLASH.DAT"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The status lines with the time left once the loader answered, then the closing message.
  EXPECT_NE(result.out.find("100%  Done  ("), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(" s left)\nFlash was successful\ncode 0: the flash was successful\n"),
            std::string::npos)
      << result.out;
  ASSERT_EQ(devsim.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
}

// A second thread cancels the run while it writes: it ends with 130, the port released, so
// that the next flash of the same port succeeds.
TEST_F(CapiTest, ASecondThreadCancelsTheRunAndThePortIsReleased) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--pacing"});
  const CliResult result = Run("capi_check", {"cancel", devsim.port(), "FLASH.DAT"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("code 130\n"
                            "outcome 130: interrupted (Ctrl-C); the port was released first\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("again: code 0\n"), std::string::npos) << result.out;
}

TEST_F(CapiTest, BadArgumentsAndHandlesGetClearErrors) {
  TempCwd cwd;
  const CliResult result = Run("capi_check", {"errors"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  const char* bad = "not a flash handle of this library (NULL, freed or never made)";
  EXPECT_EQ(result.out,
            std::string("run(NULL) -> 2: ") + bad + "\n" + "run(bogus) -> 2: " + bad + "\n" +
                "run(freed) -> 2: " + bad + "\n" + "cancel(NULL) -> 2: " + bad + "\n" +
                "free(freed) -> 2: " + bad + "\n" + "outcome(bogus) -> 0: " + bad + "\n" +
                "set_file(NULL path) -> 2: no flash file path given\n"
                "set_file_bytes(NULL, 5) -> 2: no flash file bytes given for a size above 0\n"
                "set_retries(11) -> 2: retries 11 outside 0-10\n"
                "set_retries(-1) -> 2: retries -1 outside 0-10\n"
                "add_trusted_key(missing) -> 2: cannot take the trusted key missing.pub: No such "
                "file or directory\n"
                "ports(NULL) -> 2: no place given for the port list\n"
                "port_list_count(bogus) -> 0: not a port list of this library (NULL, freed or "
                "never made)\n"
                "check_file(NULL) -> 2: no flash file path or no place for its description\n"
                "json NULL\n"
                "check_file(keys NULL, 1) -> 2: no key files given for a count above 0\n"
                "run(no such port) -> 200\n"
                "outcome: Tarnock (00200): Error while open file: flash.dat\n"
                "free(handle) -> 0\n");
}

}  // namespace
}  // namespace tarnock::test
