// tarnock-cli.exe under Wine against the Linux simulator on a pseudo-terminal that a COM port
// of the Wine prefix leads to: the Windows comm API, port list and console end to end.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <regex>
#include <thread>

#include "capi/capi_expected.h"
#include "common/sha256.h"
#include "support/flash_file.h"
#include "support/minisign_tool.h"
#include "support/real_rig.h"
#include "support/scoped_env.h"
#include "support/sqlite_query.h"
#include "support/wine.h"

namespace tarnock::test {
namespace {

// Runs the Windows programs under Wine against a Linux simulator on the rig's COM port and judges
// them by exit status, printed text and what the simulator dumped or logged. The usual path is to
// save a flash file in the test's folder, start a simulator on the port's link, run a program
// there through the rig, then stop the simulator and compare its memory with the sample's. The
// dumps are read only after Stop, because the simulator writes them as it exits. Tests that need a
// program still running use Start, wait for a line of its output, act on it, and collect the
// result with Finish.
class WineEndToEnd : public testing::Test {
 protected:
  // A simulator answering on the rig's COM port, its dumps in the temp folder.
  std::unique_ptr<DevsimProcess> Devsim(std::vector<std::string> args) {
    // The fixed options follow the caller's, so a test passes just its faults. Each simulator made
    // here uses the same link and the same two dump files, so one must be gone before the next is
    // started.
    args.insert(args.end(),
                {"--link", rig.PortLink(), "--dump-app", (cwd.path() / "app.bin").string(),
                 "--dump-ext", (cwd.path() / "ext.bin").string()});
    return std::make_unique<DevsimProcess>(args);
  }

  // Each test builds its own rig, whose constructor and destructor both end the prefix's Wine
  // server. A program left over from one test therefore cannot hold the COM port in the next. The
  // constructor throws when the environment names no readable rig file, which fails the test.
  WineRig rig;
  TempCwd cwd;
};

TEST_F(WineEndToEnd, TheMappedComPortIsListed) {
  const auto devsim = Devsim({});
  const CliResult result = rig.Run({"--list-ports"}, cwd.path());
  EXPECT_EQ(result.status, 0) << result.err;
  // The newline makes the match exact at its end: a search for "COM1\n" does not accept a listed
  // COM10. It works on Windows output because Finish has already dropped the carriage returns.
  EXPECT_NE(result.out.find(rig.Port() + "\n"), std::string::npos) << result.out;
}

// The live page from Windows keeps the Linux page's rules: its own names only on a loopback
// address, its policy on every answer, and a port in use refused.
TEST_F(WineEndToEnd, TheLivePageIsServedWithItsRules) {
  // Port 0 lets the system pick a free port, so the real one has to be read from the program's
  // output.
  const auto served = rig.Start({"--serve", "127.0.0.1:0", "--results", "line.sqlite"}, cwd.path());
  // This text ends the announcement, so once it is there the address before it is complete.
  ASSERT_TRUE(served->WaitForOutput(" (Ctrl-C ends).", 60000)) << served->OutSoFar();
  std::smatch address;
  const std::string said = served->OutSoFar();
  ASSERT_TRUE(std::regex_search(said, address, std::regex("at http://(127\\.0\\.0\\.1:(\\d+))/")))
      << said;
  httplib::Client client("127.0.0.1", std::stoi(address[2]));
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // rfind with position 0 tests for a prefix: it gives 0 only if the header starts with this text.
  EXPECT_EQ(page->get_header_value("Content-Security-Policy").rfind("default-src 'none'; ", 0), 0u);
  const auto elsewhere = client.Get("/line.json", {{"Host", "line.example.org"}});
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->status, 421);

  // The first server is still running and holds this exact address, so the second has to give up
  // by itself: Run returns only when the program ends.
  const CliResult second = rig.Run({"--serve", address[1], "--results", "line.sqlite"}, cwd.path());
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err.rfind(
                "tarnock-cli: cannot listen on http://" + std::string(address[1]) + "/: ", 0),
            0u)
      << second.err;
  served->Signal(SIGINT);
  // 130 is 128 plus 2, the number of SIGINT, the usual exit status after Ctrl-C.
  EXPECT_EQ(WineRig::Finish(*served).status, 130);
}

TEST_F(WineEndToEnd, FlashesTheSimulatorByteForByte) {
  FlashFile::Sample().Save("FLASH.DAT");
  const struct {
    const char* what;
    std::vector<std::string> faults;
    const char* language;  // TARNOCK_LANG, which Wine hands the program
    const char* closing;
  } cases[] = {
      {"clean line", {}, "en", "Flash was successful"},
      {"replies in three pieces", {"--split", "3"}, "en", "Flash was successful"},
      {"garbage before every reply", {"--garbage", "FF00A5"}, "en", "Flash was successful"},
      {"in German", {}, "de", "\nFertig\nFlashen war erfolgreich\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the program starts, since a child process takes its environment at the start, and
    // restored at the end of each pass.
    const ScopedEnv language("TARNOCK_LANG", c.language);
    const auto devsim = Devsim(c.faults);
    const CliResult result = rig.Run({"--port", rig.Port()}, cwd.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(c.closing), std::string::npos) << result.out;
    ASSERT_EQ(devsim->Stop(), 0);
    // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so a mismatch prints the short label
    // and not two binary memory images.
    EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
    EXPECT_TRUE(ReadFile(cwd.path() / "ext.bin") == SampleExtFlash()) << "external flash";
  }
}

// The C program of the library's tests built against tarnock.dll: it flashes the simulator,
// cancels a run from a second thread (the port released: the next flash succeeds) and meets
// clear errors for bad arguments and handles.
TEST_F(WineEndToEnd, TheLibraryFlashesCancelsAndRefusesBadArguments) {
  FlashFile::Sample().Save("FLASH.DAT");
  {
    // The block ends this simulator's lifetime before the next one claims the same link.
    const auto devsim = Devsim({});
    const CliResult result =
        rig.Run({"flash", rig.Port(), "FLASH.DAT"}, cwd.path(), "capi_check.exe");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, kCapiFlashed);
    ASSERT_EQ(devsim->Stop(), 0);
    EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
    EXPECT_TRUE(ReadFile(cwd.path() / "ext.bin") == SampleExtFlash()) << "external flash";
  }
  {
    const auto devsim = Devsim({"--pacing"});
    const CliResult result =
        rig.Run({"cancel", rig.Port(), "FLASH.DAT"}, cwd.path(), "capi_check.exe");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(kCapiCancelled), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(kCapiAgain), std::string::npos) << result.out;
  }
  // The argument checks run with no flash file in the folder and no simulator started for them,
  // and their output must match in full.
  std::filesystem::remove(cwd.path() / "FLASH.DAT");
  const CliResult result = rig.Run({"errors"}, cwd.path(), "capi_check.exe");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, CapiErrors());
}

// Keys and signatures made by minisign; the Windows program checks them with its own libsodium.
TEST_F(WineEndToEnd, ASignedFileFlashesAndAnAlteredOneNeverReachesTheDevice) {
  FlashFile::Sample().Save("FLASH.DAT");
  const MinisignKey maker = MakeMinisignKey(cwd.path(), "maker");
  MinisignSign(maker, cwd.path() / "FLASH.DAT");
  {
    const auto devsim = Devsim({});
    const CliResult result =
        rig.Run({"--port", rig.Port(), "--trusted-key", "maker.pub"}, cwd.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("signed by key " + maker.id + ", trusted here"), std::string::npos)
        << result.out;
    ASSERT_EQ(devsim->Stop(), 0);
    EXPECT_TRUE(ReadFile(cwd.path() / "app.bin") == SampleAppMemory()) << "application memory";
  }
  // Saves changed content over the signed file without signing again, so the signature from the
  // first half of the test no longer fits.
  FlashFile::Sample().Set("Flash", "Projectname", "Demo Meter 1.3").Save("FLASH.DAT");
  const auto devsim = Devsim({"--frame-log", (cwd.path() / "frames.log").string()});
  const CliResult result =
      rig.Run({"--port", rig.Port(), "--trusted-key", "maker.pub"}, cwd.path());
  EXPECT_EQ(result.status, 211) << result.out << result.err;
  EXPECT_NE(result.err.find("Tarnock (00211): This flashfile is not approved by its maker.\n"
                            "Please contact your dealer!\nthe flash file does not match its "
                            "signature by key " +
                            maker.id),
            std::string::npos)
      << result.err;
  ASSERT_EQ(devsim->Stop(), 0);
  // The exit status alone would not show when the file was refused. The empty frame log does: the
  // check came before the first frame.
  EXPECT_EQ(ReadFile(cwd.path() / "frames.log"), "") << "frames reached the device";
}

TEST_F(WineEndToEnd, AnUnansweredDeviceEndsWith203) {
  FlashFile::Sample().Save("FLASH.DAT");
  const auto devsim = Devsim({"--silent-after", "0"});
  // The simulator is silent from the start, so the run fails at activation. The exit status is the
  // number in the message: 203 for "(00203)".
  const CliResult result = rig.Run({"--port", rig.Port()}, cwd.path());
  EXPECT_EQ(result.status, 203) << result.out << result.err;
  EXPECT_NE(result.err.find("Tarnock (00203): Flashloader activation failed. Please try again\n"),
            std::string::npos)
      << result.err;
}

TEST_F(WineEndToEnd, AVanishedDeviceIsNamedAsALostPort) {
  FlashFile::Sample().Save("FLASH.DAT");
  // The same loss is met at two steps, a write and a waiting read. Each keeps the error number of
  // its own step, 1 or 210, while the line about the lost port is the same for both.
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
      // The status line appears before the read is under way; the pause lets the program get into
      // its wait before the device goes.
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
  // The second run is the proof of release: it prints kOpened only if it could open the port that
  // the interrupted run had held. The silent simulator keeps both runs waiting when the signal
  // comes.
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

// The station sees the port come and go through the registry, flashes each simulator that
// arrives behind it once, and records every run in its SQLite file.
TEST_F(WineEndToEnd, TheStationFlashesEachDeviceOnceAsItsPortArrives) {
  constexpr int kRunMs = 60000;
  FlashFile::Sample().Save("FLASH.DAT");
  const PortValue port(rig);
  // Builds its own arguments instead of using Devsim, so that each device dumps to a file of its
  // own and both can be compared at the end.
  const auto dump = [&](const std::string& name) {
    return std::vector<std::string>{"--link", rig.PortLink(), "--dump-app",
                                    (cwd.path() / name).string()};
  };
  auto first = std::make_unique<DevsimProcess>(dump("first.bin"));
  const auto station =
      rig.Start({"--station", "--match", rig.Port(), "--results", "line.sqlite"}, cwd.path());
  ASSERT_TRUE(station->WaitForOutput("Station: passed 1, failed 0", kRunMs));
  // Unplugged, and another device plugged in a second later: shorter than the station's
  // periodic look at the list, so only the registry's notice tells it the port had gone.
  ASSERT_TRUE(port.Unplug());
  ASSERT_EQ(first->Stop(), 0);
  const auto second = std::make_unique<DevsimProcess>(dump("second.bin"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(port.Plug());
  ASSERT_TRUE(station->WaitForOutput("Station: passed 2, failed 0", kRunMs));
  // A device that stays is not flashed again.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  station->Signal(SIGINT);
  const CliResult result = WineRig::Finish(*station);
  EXPECT_EQ(result.status, 130) << result.out << result.err;
  // The final total must still be 2 after the three seconds' wait; a repeated flash of the second
  // device would have raised a count.
  EXPECT_NE(result.out.find("\nStation: passed 2, failed 0, "), std::string::npos) << result.out;
  ASSERT_EQ(second->Stop(), 0);
  EXPECT_TRUE(ReadFile(cwd.path() / "first.bin") == SampleAppMemory()) << "first device";
  EXPECT_TRUE(ReadFile(cwd.path() / "second.bin") == SampleAppMemory()) << "second device";

  // Values that differ from run to run or between machines are queried as conditions, which SQLite
  // returns as 1 when they hold: a station name that is not empty, a start no later than the end,
  // a duration above zero. The remaining columns can then be compared exactly.
  const auto rows = Query(cwd.path() / "line.sqlite",
                          "SELECT port, result, result_text, enable_mode, loader, product, "
                          "variant, software, project, file_sha256, station <> '', by_id, "
                          "usb_serial, started <= ended, duration_s > 0 FROM runs ORDER BY id");
  const std::vector<std::string> row = {rig.Port(),
                                        "0",
                                        "Flash was successful",
                                        "05",
                                        "03",
                                        "1234",
                                        "01",
                                        "01",
                                        "Demo Meter 1.2",
                                        FileSha256((cwd.path() / "FLASH.DAT").string()),
                                        "1",
                                        "NULL",
                                        "NULL",
                                        "1",
                                        "1"};
  // Both runs must give the same row, and a third recorded run would fail the comparison too.
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{row, row}));
}

}  // namespace
}  // namespace tarnock::test
