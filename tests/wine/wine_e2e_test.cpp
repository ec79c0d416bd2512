// tarnock-cli.exe under Wine against the Linux simulator on a pseudo-terminal that a COM port
// of the Wine prefix leads to: the Windows comm API, port list and console end to end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "support/flash_file.h"
#include "support/real_rig.h"
#include "support/wine.h"

namespace tarnock::test {
namespace {

class WineEndToEnd : public testing::Test {
 protected:
  // A simulator answering on the rig's COM port, its dumps in the temp folder.
  std::unique_ptr<DevsimProcess> Devsim(std::vector<std::string> args) {
    args.insert(args.end(),
                {"--link", rig.PortLink(), "--dump-app", (cwd.path() / "app.bin").string(),
                 "--dump-ext", (cwd.path() / "ext.bin").string()});
    return std::make_unique<DevsimProcess>(args);
  }

  WineRig rig;
  TempCwd cwd;
};

TEST_F(WineEndToEnd, TheMappedComPortIsListed) {
  const auto devsim = Devsim({});
  const CliResult result = rig.Run({"--list-ports"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(rig.Port() + "\n"), std::string::npos) << result.out;
}

TEST_F(WineEndToEnd, FlashesTheSimulatorByteForByte) {
  FlashFile::Sample().Save("FLASH.DAT");
  const struct {
    const char* what;
    std::vector<std::string> faults;
  } cases[] = {
      {"clean line", {}},
      {"replies in three pieces", {"--split", "3"}},
      {"garbage before every reply", {"--garbage", "FF00A5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto devsim = Devsim(c.faults);
    const CliResult result = rig.Run({"--port", rig.Port()}, cwd.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Flash was successful"), std::string::npos) << result.out;
    ASSERT_EQ(devsim->Stop(), 0);
    EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
    EXPECT_TRUE(ReadFile(cwd.path() / "ext.bin") == SampleExtFlash()) << "external flash";
  }
}

TEST_F(WineEndToEnd, AnUnansweredDeviceEndsWith203) {
  FlashFile::Sample().Save("FLASH.DAT");
  const auto devsim = Devsim({"--silent-after", "0"});
  const CliResult result = rig.Run({"--port", rig.Port()}, cwd.path());
  EXPECT_EQ(result.status, 203) << result.out << result.err;
  EXPECT_NE(result.err.find("Tarnock (00203): Flashloader activation failed. Please try again\n"),
            std::string::npos)
      << result.err;
}

TEST_F(WineEndToEnd, AVanishedDeviceIsNamedAsALostPort) {
  FlashFile::Sample().Save("FLASH.DAT");
  const struct {
    const char* what;
    std::vector<std::string> faults;
    const char* killAfter;  // the status line after which the simulator is killed, or null
    int status;
    const char* text;
  } cases[] = {
      {"gone after frame 20: the next write fails",
       {"--unplug-after", "20"},
       nullptr,
       1,
       "Tarnock (00001): Error while flashprocess\n"},
      {"killed while the features query waits: the read finds it gone",
       {"--silent-after", "2"},
       "Software check: Get Features",
       210,
       "Tarnock (00210): Error while reading flashloader features.\n"},
  };
  const std::string lost =
      "the port \\\\.\\" + rig.Port() + " was lost during the run: unplugged?\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto devsim = Devsim(c.faults);
    const auto cli = rig.Start({"--port", rig.Port()}, cwd.path());
    if (c.killAfter != nullptr) {
      ASSERT_TRUE(cli->WaitForOutput(c.killAfter, 30000));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      devsim->Kill();
    }
    const CliResult result = WineRig::Finish(*cli);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(lost), std::string::npos) << result.err;
  }
}

TEST_F(WineEndToEnd, CtrlCReleasesThePortAndExitsWith130) {
  FlashFile::Sample().Save("FLASH.DAT");
  const auto devsim = Devsim({"--silent-after", "0"});
  // Mode 05 says "Wait..." only once its port is open.
  constexpr const char* kOpened = "Flashloader enable: [05] Wait...";
  for (const char* run : {"first run", "second run, at once"}) {
    SCOPED_TRACE(run);
    const auto cli = rig.Start({"--port", rig.Port()}, cwd.path());
    ASSERT_TRUE(cli->WaitForOutput(kOpened, 20000));
    cli->Signal(SIGINT);
    const CliResult result = WineRig::Finish(*cli);
    EXPECT_EQ(result.status, 130) << result.out << result.err;
    EXPECT_EQ(result.err, "Interrupted; the port is released.\n");
  }
}

}  // namespace
}  // namespace tarnock::test
