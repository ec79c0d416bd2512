// tarnock-cli.exe under Wine against the Linux simulator on a pseudo-terminal that a COM port
// of the Wine prefix leads to: the Windows comm API, port list and console end to end.
#include <gtest/gtest.h>
#include <signal.h>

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
