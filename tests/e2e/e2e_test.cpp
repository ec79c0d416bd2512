// Whole runs in real time over a pseudo-terminal against the simulator: what a user meets.
#include <gtest/gtest.h>

#include <fstream>

#include "fSyncSer32/fSyncSer32.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/real_rig.h"

namespace tarnock::test {
namespace {

TEST(EndToEnd, CliFlashesTheSimulatorByteForByte) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--dump-app", (cwd.path() / "app.bin").string(), "--dump-ext",
                        (cwd.path() / "ext.bin").string()});
  const CliResult result = RunCli({"--port", devsim.port()}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Flash was successful"), std::string::npos) << result.out;
  ASSERT_EQ(devsim.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
  EXPECT_TRUE(ReadFile(cwd.path() / "ext.bin") == SampleExtFlash()) << "external flash";
}

// Both runs load the one flash file at the same moment; lines no key asks for make the load
// long enough that the two loads overlap.
TEST(EndToEnd, CliFlashesTwoSimulatorsAtOnce) {
  TempCwd cwd;
  {
    std::ofstream file("FLASH.DAT", std::ios::binary);
    for (int n = 0; n < 200000; ++n) file << "(Notes, " << n << ") = \"\"\r\n";
    file << FlashFile::Sample().Text();
  }
  DevsimProcess first({"--dump-app", (cwd.path() / "app1.bin").string()});
  DevsimProcess second({"--dump-app", (cwd.path() / "app2.bin").string()});
  const CliResult result = RunCli({"--port", first.port(), "--port", second.port()}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  for (const std::string& port : {first.port(), second.port()}) {
    EXPECT_NE(result.out.find("[" + port + "] Flash was successful"), std::string::npos)
        << result.out;
  }
  ASSERT_EQ(first.Stop(), 0);
  ASSERT_EQ(second.Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "app1.bin") == SampleAppMemory());
  EXPECT_TRUE(ReadFile(cwd.path() / "app2.bin") == SampleAppMemory());
}

TEST(EndToEnd, UnpluggedDeviceEndsTheRunWithItsMessage) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--unplug-after", "20"});
  const CliResult result = RunCli({"--port", devsim.port()}, cwd.path());
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  const std::string all = result.out + result.err;
  EXPECT_NE(all.find("Tarnock (00001): Error while flashprocess"), std::string::npos) << all;
}

TEST(EndToEnd, UnpluggedDeviceLeavesThePortReleased) {
  TempCwd cwd;
  FlashFile::Sample().Save("FLASH.DAT");
  DevsimProcess devsim({"--unplug-after", "20"});
  RealWindow window(devsim.port());
  window.form->COMM_FlashProcess();
  EXPECT_EQ(window.form->RunResult, 1);
  EXPECT_FALSE(window.form->Serial->Active());
  EXPECT_TRUE(window.form->pClose->Visible());
}

TEST(EndToEnd, SimulatorKilledDuringAReplyWaitEndsTheRunWithTheLostPort) {
  // Silent after the activation's and the check's version replies: the features query waits.
  const LostPortRun run = KillDuringReplyWait(2, 200);
  EXPECT_EQ(run.result, 210);
  EXPECT_EQ(run.box,
            "Tarnock (00210): Error while reading flashloader features.\r\nPlease try again.");
  EXPECT_EQ(run.detail, "the port " + run.port + " was lost during the run: unplugged?\n");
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
  FlashFile::Sample()
      .Set("Device", "EnableModes", "01")
      .Set("Flash", "Require_Software", "12")
      .Save("FLASH.DAT");
  DevsimProcess devsim(
      {"--entry", "bt", "--adapter-baud", "19200", "--baud", "19200", "--adapter-version", "3"});
  const CliResult result = RunCli({"--port", devsim.port()}, cwd.path());
  EXPECT_EQ(result.status, 204) << result.out << result.err;
  const std::string all = result.out + result.err;
  EXPECT_NE(all.find("Tarnock (00204): Device does not support this flash file."),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("mode 01: BT adapter version 3 is older than the required 12"),
            std::string::npos)
      << all;
}

}  // namespace
}  // namespace tarnock::test
