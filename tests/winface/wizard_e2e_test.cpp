// tarnock.exe under Wine with a virtual display, driven by a person's steps from another
// process, against the Linux simulator behind a COM port of the Wine prefix: the window, the
// port registry and the Windows comm API end to end, judged by the device's memory.
#include <gtest/gtest.h>

#include "support/flash_file.h"
#include "support/real_rig.h"
#include "support/wine.h"

namespace tarnock::test {
namespace {

TEST(WizardEndToEnd, NextFlashesTheSimulatorByteForByte) {
  const WineRig rig;
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--link", rig.PortLink(), "--dump-app", (cwd.path() / "app.bin").string(),
                        "--dump-ext", (cwd.path() / "ext.bin").string()});
  const std::filesystem::path bin = rig.Value("TARNOCK_WINDOWS_BIN_DIR");
  CliProcess driver(
      rig.Value("TARNOCK_WINE"),
      {(bin / "drive_wizard.exe").string(), (bin / "tarnock.exe").string(), rig.Port()},
      cwd.path());
  const CliResult result = WineRig::Finish(driver);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("caption: Tarnock V1.0.4.6 - 2021-03-14\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(" " + rig.Port()), std::string::npos) << "port list: " << result.out;
  EXPECT_NE(result.out.find("box: Flash was successful\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("exit: 0\n"), std::string::npos) << result.out;
  ASSERT_EQ(devsim.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
  EXPECT_TRUE(ReadFile(cwd.path() / "ext.bin") == SampleExtFlash()) << "external flash";
}

}  // namespace
}  // namespace tarnock::test
