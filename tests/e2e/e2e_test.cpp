// Whole runs in real time over a pseudo-terminal against the simulator: what a user meets.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cli/cli_process.h"
#include "fSyncSer32/fSyncSer32.h"
#include "support/flash_file.h"
#include "support/real_rig.h"

namespace tarnock::test {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A file that fits the simulator's defaults (loader 3, product 1234, variant 1, software 1):
// 40 lines from 1000, a critical page of 32 lines from 0400, 40 external lines from 10000.
FlashFile SampleFile() {
  FlashFile file = FlashFile::Example();
  file.Set("Flash", "Require_Product", "1234")
      .Set("Flash", "Require_Software", "1")
      .Set("Device", "EnableModes", "05")
      .Set("Area01", "Entries", "40")
      .AreaLines("Area01", 1, 40, 0x1000)
      .Set("Area02", "Entries", "32")
      .AreaLines("Area02", 1, 32, 0x0400)
      .StorLines(40, 0x10000);
  return file;
}

// The memories after a good run of SampleFile: erased but for its lines.
void ExpectSampleArrived(const std::string& app, const std::string& ext) {
  std::string expectedApp(0x10000, '\xFF');
  for (int n = 1; n <= 40; ++n) {
    for (int b = 0; b < 16; ++b) expectedApp[0x1000 + 16 * (n - 1) + b] = static_cast<char>(n * 16 + b);
  }
  for (int n = 1; n <= 32; ++n) {
    for (int b = 0; b < 16; ++b) expectedApp[0x0400 + 16 * (n - 1) + b] = static_cast<char>(n * 16 + b);
  }
  ASSERT_EQ(app.size(), expectedApp.size());
  EXPECT_TRUE(app == expectedApp) << "application memory differs from the image";
  std::string expectedExt(ext.size(), '\xFF');
  for (int k = 0; k < 40; ++k) {
    for (int b = 0; b < 16; ++b) expectedExt[0x10000 + 16 * k + b] = static_cast<char>(k * 16 + b + 7);
  }
  EXPECT_TRUE(ext == expectedExt) << "external flash differs from the image";
}

TEST(EndToEnd, CliFlashesTheSimulatorByteForByte) {
  TempCwd cwd;
  SampleFile().Save("FLASH.DAT");
  DevsimProcess devsim({"--dump-app", (cwd.path() / "app.bin").string(), "--dump-ext",
                        (cwd.path() / "ext.bin").string()});
  const CliResult result = RunCli({"--port", devsim.port()}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Flash was successful"), std::string::npos) << result.out;
  ASSERT_EQ(devsim.Stop(), 0);
  ExpectSampleArrived(ReadFile(cwd.path() / "app.bin"), ReadFile(cwd.path() / "ext.bin"));
}

TEST(EndToEnd, UnpluggedDeviceEndsTheRunWithItsMessage) {
  TempCwd cwd;
  SampleFile().Save("FLASH.DAT");
  DevsimProcess devsim({"--unplug-after", "20"});
  const CliResult result = RunCli({"--port", devsim.port()}, cwd.path());
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::string all = result.out + result.err;
  EXPECT_NE(all.find("Tarnock (00001): Error while flashprocess"), std::string::npos) << all;
}

TEST(EndToEnd, UnpluggedDeviceLeavesThePortReleased) {
  TempCwd cwd;
  SampleFile().Save("FLASH.DAT");
  DevsimProcess devsim({"--unplug-after", "20"});
  RealWindow window(devsim.port());
  window.form->COMM_FlashProcess();
  EXPECT_EQ(window.form->RunResult, 1);
  EXPECT_FALSE(window.form->Serial->Active());
  EXPECT_TRUE(window.form->pClose->Visible());
}

TEST(EndToEnd, LoaderComesUpInMode05) {
  DevsimProcess devsim({});
  RealWindow window(devsim.port());
  window.form->FlashData.EnableModes = "05";
  EXPECT_EQ(window.form->COMM_DO_EnterFlashMode(), 0);
  EXPECT_TRUE(window.form->Serial->Active());
  EXPECT_EQ(window.form->ActivationLog,
            std::vector<std::string>{"mode 05: the loader answered at 115200 baud"});
}

TEST(EndToEnd, AdapterTooOldIsNamedByTheCli) {
  TempCwd cwd;
  SampleFile().Set("Device", "EnableModes", "01").Set("Flash", "Require_Software", "12").Save("FLASH.DAT");
  DevsimProcess devsim({"--entry", "bt", "--adapter-baud", "19200", "--baud", "19200",
                        "--adapter-version", "3"});
  const CliResult result = RunCli({"--port", devsim.port()}, cwd.path());
  EXPECT_EQ(result.status, 204) << result.out << result.err;
  const std::string all = result.out + result.err;
  EXPECT_NE(all.find("Tarnock (00204): Device does not support this flash file."),
            std::string::npos) << all;
  EXPECT_NE(all.find("mode 01: BT adapter version 3 is older than the required 12"),
            std::string::npos) << all;
}

}  // namespace
}  // namespace tarnock::test
