// libtarnock as a program outside the tree meets it: installed into a scratch prefix with
// cmake --install, a C program built against the installed header and pkg-config file, run
// against tarnock-devsim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "capi/capi_expected.h"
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
  EXPECT_EQ(result.out, kCapiFlashed);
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
  EXPECT_NE(result.out.find(kCapiCancelled), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(kCapiAgain), std::string::npos) << result.out;
}

// A key file of the user's trusted-key folder that others can write to is passed over: the
// caller can see it, and the library refuses what no trusted key verifies, as the console does.
TEST_F(CapiTest, AKeyPassedOverIsToldAndClosesTheGate) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  const fs::path folder = cwd.path() / "config" / "tarnock" / "trusted-keys";
  fs::create_directories(folder);
  std::ofstream(folder / "maker.pub") << "untrusted comment: minisign public key\n";
  fs::permissions(folder / "maker.pub", fs::perms::group_write, fs::perm_options::add);
  setenv("XDG_CONFIG_HOME", (cwd.path() / "config").c_str(), 1);
  DevsimProcess devsim({"--frame-log", (cwd.path() / "frames.log").string()});
  const CliResult result = Run("capi_check", {"refused", devsim.port(), "FLASH.DAT"}, cwd.path());
  unsetenv("XDG_CONFIG_HOME");
  const std::string passed = "passed over the key file " + (folder / "maker.pub").string() +
                             ": others can write to it (mode 0664)";
  EXPECT_EQ(result.status, 211) << result.out << result.err;
  EXPECT_EQ(result.out,
            "passed over: " + passed +
                "\ncode 211\ndetail: the flash file is not signed: there is no "
                "FLASH.DAT.minisig\ndetail: a trusted key cannot be used, so only a file a "
                "trusted key verifies is taken: " +
                passed +
                "; make it the maker's public key that only you or root can write, in a folder "
                "only you or root can write (chmod go-w), or remove it\n");
  ASSERT_EQ(devsim.Stop(), 0);
  EXPECT_EQ(ReadFile(cwd.path() / "frames.log"), "") << "frames reached the device";
}

// A careless program frees, asks and cancels on a second thread while the first runs: the run
// keeps its handle until it returns, then the handle goes, and every later call is refused.
TEST_F(CapiTest, OneHandleFromSeveralThreads) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--pacing"});
  const CliResult result = Run("capi_check", {"threads", devsim.port(), "FLASH.DAT"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out,
            "run -> 130, frees while it ran: 0, outcomes while it ran: 0\n"
            "outcome after -> 130\n"
            "free -> 0\n"
            "run(freed) -> 2: not a flash handle of this library (NULL, freed or never made)\n"
            "outcome(freed) -> NULL\n"
            "free(freed) -> 2\n");
}

TEST_F(CapiTest, BadArgumentsAndHandlesGetClearErrors) {
  TempCwd cwd;
  const CliResult result = Run("capi_check", {"errors"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, CapiErrors());
}

}  // namespace
}  // namespace tarnock::test
