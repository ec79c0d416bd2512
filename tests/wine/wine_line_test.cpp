// A Windows station and a Linux station on one line of a PostgreSQL server that the test starts
// on 127.0.0.1, over plain TCP and over TLS checked against a test CA: tarnock-cli.exe under Wine
// beside the Linux tarnock-cli, a simulator behind each, their memories compared with the
// release each flashed; the live page served by tarnock-cli.exe and shown in Chromium.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "common/sha256.h"
#include "record/results_sqlite.h"
#include "record/run_record.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/minisign_tool.h"
#include "support/pg_server.h"
#include "support/real_rig.h"
#include "support/temp_path.h"
#include "support/wine.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 60000;  // a run of the sample file, or a switch, under Wine
constexpr const char* kLine = "line4";
// The Linux station's --match, which the page shows as its ports.
constexpr const char* kLinuxPorts = "devsim-pts*";
// A record text that the page must show as text.
constexpr const char* kScriptText = "Tarnock (00206): <script>alert('x')</script> & more";

class WineLine : public testing::TestWithParam<PgTcp> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_POSTGRESQL();
    server = std::make_unique<PgServer>(GetParam());
    maker = MakeMinisignKey(keys, "maker");
    fs::create_directories(keys / "first");
    FlashFile::Sample().Save(keys / "first" / "FLASH.DAT");
    MinisignSign(maker, keys / "first" / "FLASH.DAT");
    FlashFile::SecondRelease().Save(windows / "FLASH.DAT");
    MinisignSign(maker, windows / "FLASH.DAT");
    // The Windows folder holds what its programs read: the trusted key and the CA, by name.
    fs::copy_file(maker.pub, windows / "maker.pub");
    if (GetParam() == PgTcp::kTls) fs::copy_file(server->CaFile(), windows / "ca.pem");
    linuxUri = server->TcpUri(server->CaFile().string());
    windowsUri = server->TcpUri("ca.pem");
  }
  void TearDown() override {
    unsetenv("TARNOCK_DEVSIM_DIR");
    server.reset();
    for (const fs::path& dir : {keys, windows, announce}) fs::remove_all(dir);
  }

  // A simulator behind the Windows station's COM port; its memory goes to `dump` on exit. It
  // announces itself to no folder: the Linux station would take it too.
  std::unique_ptr<DevsimProcess> WindowsDevice(const std::string& dump) {
    unsetenv("TARNOCK_DEVSIM_DIR");
    return std::make_unique<DevsimProcess>(std::vector<std::string>{
        "--link", rig.PortLink(), "--dump-app", (windows / dump).string()});
  }
  // A simulator that the Linux station alone sees.
  std::unique_ptr<DevsimProcess> LinuxDevice(const std::string& dump) {
    setenv("TARNOCK_DEVSIM_DIR", announce.c_str(), 1);
    return std::make_unique<DevsimProcess>(
        std::vector<std::string>{"--dump-app", (keys / dump).string()});
  }
  // Unplugs `device` and compares its memory with `memory`.
  static void ExpectMemory(std::unique_ptr<DevsimProcess>& device, const fs::path& dump,
                           const std::string& memory) {
    SCOPED_TRACE(dump.filename().string());
    ASSERT_EQ(device->Stop(), 0);
    EXPECT_TRUE(ReadFile(dump) == memory);
  }

  WineRig rig;
  fs::path keys = MakeTempDir("tarnock-maker");       // the maker's, and the Linux station's
  fs::path windows = MakeTempDir("tarnock-windows");  // the Windows station's folder
  fs::path announce = MakeTempDir("tarnock-announce");
  MinisignKey maker;
  std::unique_ptr<PgServer> server;
  std::string linuxUri, windowsUri;
};

TEST_P(WineLine, AWindowsAndALinuxStationFollowOneLine) {
  const std::string sha1 = Sha256Hex(ReadFile(keys / "first" / "FLASH.DAT"));
  const std::string sha2 = Sha256Hex(ReadFile(windows / "FLASH.DAT"));
  const PortValue port(rig);

  // Release 1 from Linux; both stations flash it.
  const CliResult first =
      RunCli({"--publish", (keys / "first" / "FLASH.DAT").string(), "--line", kLine, "--results",
              linuxUri, "--trusted-key", maker.pub.string()},
             keys);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  auto onWindows = WindowsDevice("w1.bin");
  const auto win = rig.Start({"--station", "--line", kLine, "--match", rig.Port(), "--results",
                              windowsUri, "--trusted-key", "maker.pub"},
                             windows);
  setenv("TARNOCK_DEVSIM_DIR", announce.c_str(), 1);
  CliProcess lin({"--station", "--line", kLine, "--match", kLinuxPorts, "--results", linuxUri,
                  "--trusted-key", maker.pub.string()},
                 keys);
  auto l1 = LinuxDevice("l1.bin");
  // Without the line's end, which is CR LF from Windows.
  const std::string flashing1 =
      "Line line4: flashing release 1 (Demo Meter 1.2, SHA-256 " + sha1 + ")";
  ASSERT_TRUE(win->WaitForOutput(flashing1, kWaitMs)) << win->OutSoFar();
  ASSERT_TRUE(lin.WaitForOutput(flashing1, kWaitMs));
  ASSERT_TRUE(win->WaitForOutput("Station: passed 1, failed 0", kWaitMs)) << win->OutSoFar();
  ASSERT_TRUE(lin.WaitForOutput("Station: passed 1, failed 0", kWaitMs));

  // Release 2 from tarnock-cli.exe; both switch at their next device.
  const CliResult second = rig.Run({"--publish", "FLASH.DAT", "--line", kLine, "--results",
                                    windowsUri, "--trusted-key", "maker.pub"},
                                   windows);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.out.substr(0, second.out.find(", published ")),
            "Published release 2 of line line4: FLASH.DAT (Demo Meter 2.0), SHA-256 " + sha2);
  const std::string flashing2 =
      "Line line4: flashing release 2 (Demo Meter 2.0, SHA-256 " + sha2 + ")";
  ASSERT_TRUE(win->WaitForOutput(flashing2, kWaitMs)) << win->OutSoFar();
  ASSERT_TRUE(lin.WaitForOutput(flashing2, kWaitMs));
  // The device goes as a driver tells it (its port's value leaves the registry's list) and
  // another comes behind the same port.
  const auto swap = [&](std::unique_ptr<DevsimProcess>& device, const std::string& dump) {
    ASSERT_TRUE(port.Unplug());
    ASSERT_EQ(device->Stop(), 0);
    device = WindowsDevice(dump);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(port.Plug());
  };
  swap(onWindows, "w2.bin");
  EXPECT_TRUE(ReadFile(windows / "w1.bin") == SampleAppMemory()) << "w1.bin";
  ExpectMemory(l1, keys / "l1.bin", SampleAppMemory());
  auto l2 = LinuxDevice("l2.bin");
  ASSERT_TRUE(win->WaitForOutput("Station: passed 2, failed 0", kWaitMs)) << win->OutSoFar();
  ASSERT_TRUE(lin.WaitForOutput("Station: passed 2, failed 0", kWaitMs));

  // The page from tarnock-cli.exe, in Chromium: both stations alive, a record text as text.
  {
    const TempCwd outbox;  // the store's outbox goes into a folder of its own
    std::string error;
    auto store = OpenResultStore(linuxUri, error);
    ASSERT_TRUE(store) << error;
    RunRecord row;
    row.started = row.ended = UtcNow();
    row.station = "elsewhere";
    row.port = "ttyUSB9";
    row.result = 206;
    row.text = kScriptText;
    row.durationS = 1;
    ASSERT_TRUE(store->Add(row, error)) << error;
    store->Finish();
  }
  const auto served = rig.Start({"--serve", "127.0.0.1:0", "--results", windowsUri}, windows);
  ASSERT_TRUE(served->WaitForOutput(" (Ctrl-C ends).", kWaitMs)) << served->OutSoFar();
  std::smatch address;
  const std::string said = served->OutSoFar();
  ASSERT_TRUE(std::regex_search(said, address, std::regex("at (http://127\\.0\\.0\\.1:\\d+/)")))
      << said;
  const fs::path modules = TARNOCK_PAGE_MODULES;
  const fs::path script = modules.parent_path() / "live_page.mjs";
  fs::copy_file(fs::path(TARNOCK_SOURCE_DIR) / "tests/report/page/live_page.mjs", script,
                fs::copy_options::overwrite_existing);
  setenv("NODE_PATH", modules.c_str(), 1);
  setenv("SCREENSHOT", (windows / "live.png").c_str(), 0);
  CliProcess page("/usr/bin/node", {script.string(), address[1], rig.Port(), kLinuxPorts}, windows);
  const CliResult shown = page.Finish(kWaitMs);
  EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
  EXPECT_NE(shown.out.find("stations shown"), std::string::npos) << shown.out;
  served->Signal(SIGINT);
  EXPECT_EQ(WineRig::Finish(*served).status, 130);

  // The server goes: the Windows station flashes release 2 from its verified copy.
  server->Stop();
  ASSERT_TRUE(
      win->WaitForOutput("Line line4: flashing release 2 from its verified copy; the "
                         "record server cannot be reached: ",
                         kWaitMs))
      << win->OutSoFar();
  swap(onWindows, "w3.bin");
  EXPECT_TRUE(ReadFile(windows / "w2.bin") == SecondReleaseAppMemory()) << "w2.bin";
  ASSERT_TRUE(win->WaitForOutput("Station: passed 3, failed 0", kWaitMs)) << win->OutSoFar();
  server->Start();

  // Ended, with the server back: the run made while it was away is on the record too.
  win->Signal(SIGINT);
  const CliResult winEnded = WineRig::Finish(*win);
  EXPECT_EQ(winEnded.status, 130) << winEnded.out << winEnded.err;
  EXPECT_NE(winEnded.out.find("Every run is on the record server "), std::string::npos)
      << winEnded.out;
  lin.Signal(SIGINT);
  EXPECT_EQ(lin.Finish(kWaitMs).status, 130);
  ExpectMemory(onWindows, windows / "w3.bin", SecondReleaseAppMemory());
  ExpectMemory(l2, keys / "l2.bin", SecondReleaseAppMemory());

  if (GetParam() == PgTcp::kTls) {
    // A server whose certificate names another host than the URI is refused.
    std::string otherName = windowsUri;
    otherName.replace(otherName.find("@localhost:"), 11, "@127.0.0.1:");
    const CliResult refused =
        rig.Run({"--releases", "--line", kLine, "--results", otherName}, windows);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("failed: server certificate for \"localhost\" (and 1 other "
                               "name) does not match host name \"127.0.0.1\""),
              std::string::npos)
        << refused.err;
  }

  // Every row of both stations in one report of the server's record.
  const std::string windowsRow = "port = '" + rig.Port() + "'";
  EXPECT_EQ(server->Query("SELECT " + windowsRow +
                          ", release_id, file_sha256, result FROM runs "
                          "WHERE release_id IS NOT NULL ORDER BY release_id, 1, started"),
            (std::vector<std::vector<std::string>>{{"f", "1", sha1, "0"},
                                                   {"t", "1", sha1, "0"},
                                                   {"f", "2", sha2, "0"},
                                                   {"t", "2", sha2, "0"},
                                                   {"t", "2", sha2, "0"}}));
  const CliResult report = RunCli({"--report", "--results", linuxUri}, keys);
  EXPECT_EQ(report.status, 0) << report.err;
  // The five runs of both stations and the row with the script's text.
  EXPECT_NE(report.out.find("\nRuns 6: passed 5, failed 1, "), std::string::npos) << report.out;
}

INSTANTIATE_TEST_SUITE_P(OverTcp, WineLine, testing::Values(PgTcp::kPlain, PgTcp::kTls),
                         [](const testing::TestParamInfo<PgTcp>& info) {
                           return info.param == PgTcp::kTls ? "Tls" : "Plain";
                         });

}  // namespace
}  // namespace tarnock::test
