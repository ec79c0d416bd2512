// The window and the run: pages, captions, messages, and how a run ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "fSyncSer32/fSyncSer32.h"
#include "support/flash_file.h"
#include "support/scripted_comm.h"
#include "support/sim_rig.h"
#include "support/window.h"

namespace tarnock::test {
namespace {

// Drives the form by clicking its buttons and reads back what a user would see: pages, captions,
// port list, progress and recorded message boxes. Next carries the run to its end before the click
// returns, so the outcome can be checked on the following line; Retry then leads from the closing
// page back to the port page. The RunTest fixture has a scripted port that stays silent unless a
// test sets a reply, and covers failures and the port list. Tests that need a flash to succeed use
// SimRig, with a simulated device whose memory can be compared.
constexpr const char* kTitle = "Tarnock V1.0.4.6 - 2021-03-14";

// googletest builds a new fixture for each test, so no test sees the files, boxes or selection of
// another. Declaration order matters: comm's callback reads the version strings through this, and
// window is made from comm and clock, so each comes after what it uses.
class RunTest : public ::testing::Test {
 protected:
  void ExpectClosingPage() {
    EXPECT_FALSE(form().pCOMSelect->Visible());
    EXPECT_FALSE(form().pFlash->Visible());
    EXPECT_TRUE(form().pClose->Visible());
    EXPECT_EQ(form().stHelp->Caption(), "Please select...");
    EXPECT_EQ(form().ActiveControl(), form().bClose_Retry);
    EXPECT_FALSE(comm.open);
  }
  TForm1& form() { return *window.form; }
  // Counts the boxes since the list was last cleared, so a test that runs more than once clears it
  // before each run.
  const RecordedBox& OnlyBox() {
    EXPECT_EQ(window.app.boxes.size(), 1u);
    return window.app.boxes.back();
  }

  TempCwd cwd;
  VirtualClock clock;
  // Answers the BT adapter's version query and the loader's, when set.
  std::string adapterVersion;
  std::string loaderVersion;
  ScriptedComm comm{clock, [this](const std::string& frame) {
                      std::vector<Chunk> reply;
                      // This query must match as a whole, while the loader's below is known by its
                      // first two bytes, whatever follows them. A frame that matches neither gets
                      // an empty reply, which the run sees as silence.
                      if (frame == Bin("FF 56") && !adapterVersion.empty()) {
                        reply.push_back({0, adapterVersion});
                      }
                      if (frame.substr(0, 2) == Bin("02 01") && !loaderVersion.empty()) {
                        reply.push_back({0, loaderVersion});
                      }
                      return reply;
                    }};
  // The form sorts these names as text, so the list reads COM10, COM2, SIM: index 0 is COM10,
  // which does not open here, and index 2 is SIM, which does.
  TestWindow window{comm, clock, {"SIM", "COM10", "COM2"}};
};

TEST_F(RunTest, CreatedOnThePortPage) {
  EXPECT_EQ(form().Caption(), kTitle);
  EXPECT_EQ(form().stHelp->Caption(), "Please select COM-Port");
  EXPECT_TRUE(form().pCOMSelect->Visible());
  EXPECT_FALSE(form().pFlash->Visible());
  EXPECT_FALSE(form().pClose->Visible());
  EXPECT_EQ(form().ClientWidth, 290);
  EXPECT_EQ(form().ClientHeight, 118);
  EXPECT_EQ(form().cbCOMPort->Items(), (std::vector<std::string>{"COM10", "COM2", "SIM"}));
  EXPECT_EQ(form().cbCOMPort->Text(), "COM10");
}

TEST_F(RunTest, ErrorTexts) {
  // The number is padded to five digits. Codes of the serial layer, here 100 and 113, carry that
  // layer's own text with the code in four digits, and codes without a text of their own, such as
  // 2, 212 and 65535, share the unknown-error line.
  const struct {
    uint16_t code;
    // Umlauts are single Latin-1 bytes. The literal is split after \xf6 because a hex escape takes
    // every hex digit that follows, and the ff of the next word would become part of it.
    const char* text;
  } cases[] = {
      {1, "Tarnock (00001): Error while flashprocess\r\nPlease try again!"},
      {2, "Tarnock (00002): Unknown Error. Please contact your dealer."},
      {100,
       "Tarnock (00100): Serial subsystem: TSyncSer32 (#0100): Ger\xe4t konnte nicht "
       "ge\xf6"
       "ffnet werden."},
      {113, "Tarnock (00113): Serial subsystem: TSyncSer32 (#0113): SetCommState fehlgeschlagen."},
      {200, "Tarnock (00200): Error while open file: flash.dat"},
      {201, "Tarnock (00201): Error in header of file: flash.dat"},
      {202, "Tarnock (00202): Error while reading file: flash.dat"},
      {203, "Tarnock (00203): Flashloader activation failed. Please try again"},
      {204,
       "Tarnock (00204): Device does not support this flash file.\r\nPlease contact your dealer!"},
      {205, "Tarnock (00205): Device flashloader does not match.\r\nPlease contact your dealer!"},
      {206,
       "Tarnock (00206): This flashfile does not support your device.\r\nPlease contact your "
       "dealer."},
      {207,
       "Tarnock (00207): This flashfile does not support the variant of your device.\r\nPlease "
       "contact your dealer."},
      {208,
       "Tarnock (00208): This flashfile does not support the software version of your "
       "device.\r\nPlease contact your dealer."},
      {209, "Tarnock (00209): Error while reading flashloader version.\r\nPlease try again."},
      {210, "Tarnock (00210): Error while reading flashloader features.\r\nPlease try again."},
      {211,
       "Tarnock (00211): This flashfile is not approved by its maker.\r\n"
       "Please contact your dealer!"},
      {212, "Tarnock (00212): Unknown Error. Please contact your dealer."},
      {65535, "Tarnock (65535): Unknown Error. Please contact your dealer."},
  };
  for (const auto& c : cases) {
    std::string text;
    form().COMM_ErrorToText(c.code, text);
    EXPECT_EQ(text, c.text) << c.code;
  }
}

TEST_F(RunTest, MissingFlashFileEndsWith200WithoutTouchingThePort) {
  form().bCOMSelect_Next->Click();
  const RecordedBox& box = OnlyBox();
  EXPECT_EQ(box.type, vcl::TMsgDlgType::mtError);
  EXPECT_EQ(box.text, "Tarnock (00200): Error while open file: flash.dat");
  EXPECT_EQ(form().Caption(), kTitle);
  EXPECT_EQ(comm.opens, 0);
  EXPECT_EQ(form().Outcome().code, 200);
  // The bar stops at 10 when the file cannot be opened; a run that gets as far as the activation
  // and fails there stops at 20.
  EXPECT_EQ(form().pbFlash->Progress(), 10);
  ExpectClosingPage();
}

TEST_F(RunTest, RetryReturnsToThePortPageWithTheSameList) {
  FlashFile::Example().Save("FLASH.DAT");
  form().cbCOMPort->SetItemIndex(2);
  form().bCOMSelect_Next->Click();
  EXPECT_EQ(form().Caption(), "Demo Meter 1.2");
  form().bClose_Retry->Click();
  EXPECT_TRUE(form().pCOMSelect->Visible());
  EXPECT_FALSE(form().pClose->Visible());
  EXPECT_EQ(form().stHelp->Caption(), "Please select COM-Port");
  EXPECT_EQ(form().Caption(), kTitle);
  EXPECT_EQ(form().ActiveControl(), form().bCOMSelect_Next);
  EXPECT_EQ(form().cbCOMPort->Text(), "SIM");
  EXPECT_EQ(form().pbFlash->Progress(), 20);  // kept until the next run
}

TEST_F(RunTest, SilentDeviceFailsTheActivationAndSaysWhyPerMode) {
  FlashFile::Example().Save("FLASH.DAT");
  form().cbCOMPort->SetItemIndex(2);  // SIM opens, nothing answers
  form().bCOMSelect_Next->Click();
  const RecordedBox& box = OnlyBox();
  EXPECT_EQ(box.text, "Tarnock (00203): Flashloader activation failed. Please try again");
  EXPECT_EQ(box.detail,
            "mode 01: no answer from the BT adapter\n"
            "mode 02: no answer from the loader\n"
            "mode 05: no answer from the loader\n");
  EXPECT_EQ(form().Outcome().code, 203);
  EXPECT_EQ(form().pbFlash->Progress(), 20);
  ExpectClosingPage();
}

TEST_F(RunTest, PortThatDoesNotOpenIsNamedInTheDetail) {
  FlashFile::Example().Set("Device", "EnableModes", "02").Save("FLASH.DAT");
  form().bCOMSelect_Next->Click();  // COM10 is not openable here
  EXPECT_EQ(OnlyBox().detail,
            "mode 02: port COM10 could not be opened at 19200 baud: no such port\n");
}

// A file that cannot be programmed as it means is refused right after the load: the port
// is never opened, and the detail names the problem.
TEST_F(RunTest, UnsafeFileIsRefusedBeforeThePortIsOpened) {
  // A critical area must start on an erase page and have no holes. 0x0010 is 16, no multiple of
  // 512, so the first case fails; in the second, 16 bytes at 0x0000 would have to be followed by
  // 0x0010, not 0x0020. In the third, the last end mark D000003 sets the count to 3, and the
  // earlier mark D000001 falls inside it.
  const struct {
    const char* name;
    FlashFile file;
    const char* detail;
  } cases[] = {
      {"critical area inside a page",
       FlashFile::Example().Set("Area02", "00001",
                                "0010 A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"),
       "area 2 is critical, but its first line 0x0010 does not start an erase page of 512 "
       "bytes\n"},
      {"critical lines with a gap",
       FlashFile::Example()
           .Set("Area02", "Entries", "2")
           .Set("Area02", "00002", "0020 B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF"),
       "area 2 is critical, but its line 2 at 0x0020 does not follow the line before it at "
       "0x0000\n"},
      {"end mark covered by the count",
       FlashFile::Example()
           .Set("eStor1", "D000001", "xxxxxxxx and more")
           .Set("eStor1", "D000002", "00020000 AA")
           .Set("eStor1", "D000003", "xxxxxxxx"),
       "the external key D000001 is an end mark, but the last end mark counts 3 external lines, "
       "so its slot would be programmed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.app.boxes.clear();
    c.file.Save("FLASH.DAT");
    // SIM is the port that opens, so the open count of 0 below comes from the refusal and not from
    // a port that is missing.
    form().cbCOMPort->SetItemIndex(2);
    form().bCOMSelect_Next->Click();
    const RecordedBox& box = OnlyBox();
    EXPECT_EQ(box.type, vcl::TMsgDlgType::mtError);
    EXPECT_EQ(box.text, "Tarnock (00202): Error while reading file: flash.dat");
    EXPECT_EQ(box.detail, c.detail);
    EXPECT_EQ(form().Outcome().code, 202);
    EXPECT_EQ(comm.opens, 0);
    EXPECT_EQ(form().Caption(), kTitle);
    ExpectClosingPage();
    form().bClose_Retry->Click();
  }
}

// Nothing of an earlier load reaches a Retry's run: a file with fewer external lines
// programs only its own.
TEST(RetryTest, ShorterExternalTableProgramsOnlyItsOwnLines) {
  TempCwd cwd;
  SimRig rig;
  FlashFile::Sample().Save("FLASH.DAT");
  rig.form.bCOMSelect_Next->Click();
  ASSERT_EQ(rig.form.Outcome().code, 0);
  EXPECT_EQ(rig.device.ExtFlash(), SampleExtFlash());

  rig.form.bClose_Retry->Click();
  // The device still holds the first run's contents, so the 20 lines dropped from the file would
  // be found there if this run sent them again or left them unerased.
  FlashFile::Sample().StorLines(20, 0x10000).Save("FLASH.DAT");
  rig.form.bCOMSelect_Next->Click();
  ASSERT_EQ(rig.form.Outcome().code, 0);
  std::string expected = SampleExtFlash();
  // Lines take 16 bytes each: 20 of them end at 0x10140 and the former 40 at 0x10280. The second
  // run erases what lies between and writes nothing to it, so it reads as 0xFF.
  std::fill(expected.begin() + 0x10000 + 20 * 16, expected.begin() + 0x10000 + 40 * 16, '\xFF');
  EXPECT_TRUE(rig.device.ExtFlash() == expected) << "external flash";
  EXPECT_EQ(rig.device.AppMemory(), SampleAppMemory());
  EXPECT_EQ(rig.device.Errors(), std::vector<std::string>{});
}

// Behind a USB adapter whose latency timer stays above 2 ms, the closing message says about
// how long the replies waited for it, and where it is lowered. The figure counts half the timer
// per reply, what a reply waits on average when it reaches the adapter at any moment; the
// extra time the adapter really cost the run in virtual time is within half of it.
TEST(AdapterLatencyTest, TheClosingMessageSaysWhatTheTimerCost) {
  TempCwd cwd;
  FlashFile::Sample().StorLines(4000, 0x10000).Save("FLASH.DAT");
  const auto run = [](uint32_t latencyMs) {
    devsim::DeviceConfig config;
    config.pacing = true;
    config.latencyTimerMs = latencyMs;
    SimRig rig(config);
    const uint32_t start = rig.clock.Ticks();
    rig.form.bCOMSelect_Next->Click();
    // Only EXPECT works here: ASSERT returns without a value, and this lambda returns one.
    EXPECT_EQ(rig.form.Outcome().code, 0);
    EXPECT_EQ(rig.device.Errors(), std::vector<std::string>{});
    EXPECT_EQ(rig.window.app.boxes.size(), 1u);
    // make_tuple copies the box and the flash contents, which must outlive the rig that dies with
    // this call.
    return std::make_tuple(rig.clock.Ticks() - start, rig.window.app.boxes.back(),
                           rig.device.ExtFlash());
  };
  const auto [lineMs, lineBox, lineExt] = run(0);
  EXPECT_EQ(lineBox.detail, "");
  EXPECT_EQ(std::get<1>(run(1)).detail, "");
  const auto [adapterMs, adapterBox, adapterExt] = run(16);
  EXPECT_TRUE(adapterExt == lineExt) << "external flash";
  EXPECT_EQ(adapterBox.text, "Flash was successful");
  const std::string prefix =
      "the adapter's latency timer (16 ms) held back the device's replies for about ";
  const std::string suffix =
      " s of this run; to lower it to 1 ms, start tarnock-devsim with --adapter-latency 1\n";
  // Must hold before the figure is parsed: std::stod throws when no number stands at that
  // position.
  ASSERT_EQ(adapterBox.detail.substr(0, prefix.size()), prefix);
  // A detail shorter than the suffix would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GE(adapterBox.detail.size(), prefix.size() + suffix.size());
  EXPECT_EQ(adapterBox.detail.substr(adapterBox.detail.size() - suffix.size()), suffix);
  const double said = std::stod(adapterBox.detail.substr(prefix.size()));
  const double cost = (adapterMs - lineMs) / 1000.0;
  // If the adapter cost 8 s, say, a figure from 4 to 12 s passes.
  EXPECT_NEAR(said, cost, cost / 2) << "run " << adapterMs << " ms, without the adapter " << lineMs;
}

TEST_F(RunTest, ExitTerminates) {
  form().bCOMSelect_Next->Click();
  form().bClose_Exit->Click();
  EXPECT_TRUE(window.app.terminated);
}

TEST_F(RunTest, RefreshReplacesTheListAndSelectsTheFirst) {
  form().cbCOMPort->SetItemIndex(2);
  window.ports.ports = {{.Name = "ttyUSB2"}, {.Name = "ttyUSB10"}};
  // Refresh does not keep the selection, unlike DevicesChanged: it goes to the first entry. That
  // is ttyUSB10, which sorts before ttyUSB2 because the names are compared as text.
  form().bCOMSelect_Refresh->Click();
  EXPECT_EQ(form().cbCOMPort->Items(), (std::vector<std::string>{"ttyUSB10", "ttyUSB2"}));
  EXPECT_EQ(form().cbCOMPort->Text(), "ttyUSB10");
  EXPECT_TRUE(form().cbCOMPort->Enabled());
}

// A device plugged in or out while the port page is shown: the list follows, the port just
// plugged in is the likely device, and the label says what the selected port is.
TEST_F(RunTest, DevicesChangedFollowsThePortsOnThePortPage) {
  const PortInfo ftdi{.Name = "ttyUSB0", .Description = "FT232R USB UART, FTDI, USB 0403:6001"};
  const struct {
    const char* name;
    const char* selected;  // before the change
    // The whole list as the system then reports it, not just the difference. The form sorts it, so
    // with COM3 and COM1 both new, COM1 is listed first and is selected.
    std::vector<PortInfo> after;
    std::vector<std::string> items;
    // A new port wins over the current selection; without one the selection stays if its port is
    // still there, and otherwise moves to the first entry or, with no ports, to none.
    const char* selection;
    // Shown as one line of Latin-1: the UTF-8 bytes C3 A4 become the single byte E4, and control
    // characters are spelled out, a line feed as \x0a and an escape as \x1b.
    const char* description;
  } cases[] = {
      {"a new port becomes the selection",
       "COM2",
       {{.Name = "SIM"}, {.Name = "COM10"}, {.Name = "COM2"}, ftdi},
       {"COM10", "COM2", "SIM", "ttyUSB0"},
       "ttyUSB0",
       "FT232R USB UART, FTDI, USB 0403:6001"},
      {"of two new ports, the first listed",
       "SIM",
       {{.Name = "SIM"}, {.Name = "COM3"}, {.Name = "COM1"}},
       {"COM1", "COM3", "SIM"},
       "COM1",
       ""},
      {"another port gone: the selection stays",
       "COM2",
       {{.Name = "COM10", .Description = "built-in serial port"},
        {.Name = "COM2", .Description = "Bluetooth serial port"}},
       {"COM10", "COM2"},
       "COM2",
       "Bluetooth serial port"},
      {"the selected port gone: the first",
       "SIM",
       {{.Name = "COM10", .Description = "built-in serial port"}, {.Name = "COM2"}},
       {"COM10", "COM2"},
       "COM10",
       "built-in serial port"},
      {"every port gone: none", "COM10", {}, {}, "", ""},
      {"a description from outside stays one printable line",
       "COM2",
       {{.Name = "COM2", .Description = "Ger\xC3\xA4t\n\x1b[2J"}},
       {"COM2"},
       "COM2",
       "Ger\xE4t\\x0a\\x1b[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the same three ports for each case, so that a port counts as new against this list
    // and not against the case before.
    window.ports.ports = {{.Name = "SIM"}, {.Name = "COM10"}, {.Name = "COM2"}};
    form().bCOMSelect_Refresh->Click();
    const auto& items = form().cbCOMPort->Items();
    form().cbCOMPort->Choose(
        static_cast<int>(std::find(items.begin(), items.end(), c.selected) - items.begin()));
    window.ports.ports = c.after;
    form().DevicesChanged();
    EXPECT_EQ(form().cbCOMPort->Items(), c.items);
    EXPECT_EQ(form().cbCOMPort->Text(), c.selection);
    EXPECT_EQ(form().lCOMSelect_Description->Caption(), c.description);
    EXPECT_TRUE(form().cbCOMPort->Enabled());
  }
}

TEST_F(RunTest, ThePortDescriptionFollowsTheUsersChoiceAndRefresh) {
  window.ports.ports = {{.Name = "COM1", .Description = "Communications Port (COM1)"},
                        {.Name = "COM5", .Description = "USB Serial Port (COM5), FTDI"}};
  form().bCOMSelect_Refresh->Click();
  EXPECT_EQ(form().lCOMSelect_Description->Caption(), "Communications Port (COM1)");
  form().cbCOMPort->Choose(1);
  EXPECT_EQ(form().lCOMSelect_Description->Caption(), "USB Serial Port (COM5), FTDI");
  form().bCOMSelect_Refresh->Click();
  EXPECT_EQ(form().cbCOMPort->Text(), "COM1");
  EXPECT_EQ(form().lCOMSelect_Description->Caption(), "Communications Port (COM1)");
}

// During a run and on the closing page the list stays as the run used it; Retry brings the
// port page back with the ports as they are then.
TEST_F(RunTest, DevicesChangedWaitsForThePortPage) {
  form().cbCOMPort->Choose(1);  // COM2
  std::vector<std::string> duringRun;
  // Called while the message box is open, which is before the click on Next returns, so the change
  // arrives in the middle of a run.
  window.app.whileBoxUp = [&] {
    window.ports.ports = {{.Name = "COM2"}, {.Name = "ttyUSB0"}};
    form().DevicesChanged();
    duringRun = form().cbCOMPort->Items();
  };
  form().bCOMSelect_Next->Click();
  // The callback refers to the local duringRun, and the window lives longer than this test body.
  window.app.whileBoxUp = nullptr;
  ASSERT_EQ(window.app.boxes.size(), 1u);  // no flash file here
  EXPECT_EQ(duringRun, (std::vector<std::string>{"COM10", "COM2", "SIM"}));
  ExpectClosingPage();
  form().DevicesChanged();
  EXPECT_EQ(form().cbCOMPort->Items(), (std::vector<std::string>{"COM10", "COM2", "SIM"}));
  form().bClose_Retry->Click();
  EXPECT_EQ(form().cbCOMPort->Items(), (std::vector<std::string>{"COM2", "ttyUSB0"}));
  // COM2 was selected and is still there, but ttyUSB0 is new against the list the run used, so it
  // is taken.
  EXPECT_EQ(form().cbCOMPort->Text(), "ttyUSB0");
}

// A text that is no number ends the run like any failure: message, port and file released,
// closing page; and a Retry can load the file again.
struct ConversionCase {
  // Becomes part of the test's name, for which googletest accepts only letters, digits and
  // underscores.
  const char* name;
  const char* section;
  const char* key;
  const char* value;
  const char* modes;
  const char* adapterVersion;
  const char* loaderVersion;
  // False when the bad text is converted before the port is opened, as with an address or the mode
  // list; true when it takes a version reply to get to the conversion.
  bool portOpened;
};

class ConversionErrorTest : public RunTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionErrorTest, EndsOnTheClosingPage) {
  // The modes are set first, so the two cases whose bad text is the mode list itself replace this
  // value.
  FlashFile::Example()
      .Set("Device", "EnableModes", GetParam().modes)
      .Set(GetParam().section, GetParam().key, GetParam().value)
      .Save("FLASH.DAT");
  adapterVersion = GetParam().adapterVersion;
  loaderVersion = Bin(GetParam().loaderVersion);
  form().cbCOMPort->SetItemIndex(2);
  for (int run = 0; run < 2; ++run) {
    window.app.boxes.clear();
    form().bCOMSelect_Next->Click();
    const RecordedBox& box = OnlyBox();
    EXPECT_EQ(box.type, vcl::TMsgDlgType::mtError);
    EXPECT_NE(box.text.find("is not a valid integer value"), std::string::npos) << box.text;
    EXPECT_TRUE(form().Outcome().conversionError);
    EXPECT_EQ(comm.opens > 0, GetParam().portOpened);
    ExpectClosingPage();
    form().bClose_Retry->Click();
  }
}

// The cases pick the mode that leads to the conversion: 01 asks the BT adapter for its version, 05
// the loader. With a valid adapter reply ending in 12 the fault is the file's twelve; with X2 it
// is the reply itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionErrorTest,
    ::testing::Values(
        ConversionCase{"AddressNotHex", "Area01", "00001", "02G0 01 02", "05", "", "", false},
        ConversionCase{"ModeListNotHex", "Device", "EnableModes", "0Z", "", "", "", false},
        ConversionCase{"EmptyModeList", "Device", "EnableModes", "", "", "", "", false},
        ConversionCase{"RequiredSoftwareNotANumber", "Flash", "Require_Software", "twelve", "01",
                       "Firmware BT V1.0 12\r\n", "", true},
        ConversionCase{"AdapterVersionNotADigit", "Flash", "Date", "x", "01",
                       "Firmware BT V1.0 X2\r\n", "", true},
        ConversionCase{"VersionTextTooShort", "Flash", "Require_Flash", "1", "05", "",
                       "02 01 30 31 30 30 31 37 03", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnock::test
