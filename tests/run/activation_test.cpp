// Bringing the loader up through the enable modes, against the simulated device.
#include <gtest/gtest.h>

#include "fSyncSer32/fSyncSer32.h"
#include "support/scripted_comm.h"
#include "support/sim_rig.h"

namespace tarnock::test {
namespace {

using devsim::DeviceConfig;
using tarnock::EntryWay;

// A device whose loader is already up and listens at `baud`; the other fields keep their defaults,
// so no entry step is set up. The baud rate and flow control must match what a mode uses:
// `Loader(115200, true)` gives mode 05 no answer, as the FlowControlMissing case shows.
DeviceConfig Loader(uint32_t baud, bool rtscts = false) {
  DeviceConfig c;
  c.baud = baud;
  c.rtscts = rtscts;
  return c;
}

// A device whose loader must first be started through `way`. The adapter's line settings are
// copied to the loader, so both talk at the same baud rate and flow control.
// `Behind(EntryWay::Vantor, 115200, 12, true)` therefore leaves a loader that wants RTS/CTS at
// 115200, which mode 07 finds after mode 08 has sent the start.
DeviceConfig Behind(EntryWay way, uint32_t adapterBaud, uint32_t adapterVersion = 12,
                    bool adapterRtscts = false) {
  DeviceConfig c;
  c.entry = way;
  c.adapterBaud = adapterBaud;
  c.adapterRtscts = adapterRtscts;
  c.adapterVersion = adapterVersion;
  c.baud = adapterBaud;
  c.rtscts = adapterRtscts;
  return c;
}

// One row of the table: the device, the two settings taken from the flash data, and what
// activation must return, log and put on the line. Rows are filled by position, so a new field in
// the middle shifts the values of every row.
struct ModeCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  DeviceConfig device;
  // Read two characters at a time with blanks not counted as separators: "1 2" tries neither mode
  // 1 nor mode 2, and "012" is taken as 01 and then 2 alone. A number above nine, such as "0A", is
  // passed over without a log line.
  const char* modes;
  // The lowest adapter version accepted, as text. Only the BT adapter modes 01 and 04 show an
  // effect of it in the table; direct rows carry "12" without being checked against an adapter.
  const char* requireSoftware;
  // In these rows 0 means a loader answered and no adapter was too old, 203 that no loader
  // answered, and 204 that the adapter was too old. 204 stands even when the loader answers
  // afterwards, as in Mode01AdapterTooOldStillSendsEverything.
  uint16_t result;
  // Compared whole and in order, so an extra or missing line fails the case. A mode can add more
  // than one line: mode 01 with adapter version 3 against 12 logs the old version and then the
  // loader's answer.
  std::vector<std::string> log;
  // The frames on the line, in hex (loader version queries abbreviated as "GetVersion").
  std::vector<std::string> frames;
  uint32_t openBaud;  // 0: whatever
};

// Matches only at the start of the frame (`rfind` with position 0) and drops whatever follows the
// first three bytes, so these cases do not check the rest of a version query.
std::string Abbreviate(const std::string& hex) {
  return hex.rfind("02 01 00", 0) == 0 ? "GetVersion" : hex;
}

class ModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTest, TriesTheListedModes) {
  const ModeCase& c = GetParam();
  SimRig rig(c.device);
  rig.form.FlashData.EnableModes = c.modes;
  rig.form.FlashData.Require_Software = c.requireSoftware;
  // Must come before the checks below, which read what this call left in the form and on the
  // device.
  EXPECT_EQ(rig.form.COMM_DO_EnterFlashMode(), c.result);
  EXPECT_EQ(rig.form.Outcome().activationLog, c.log);
  // These are the frames the device took in, not all that was tried. LoaderOnlyAt115200 goes
  // through modes 01, 02 and 05 but expects a single "GetVersion", since only mode 05 matches the
  // device's line.
  std::vector<std::string> frames;
  for (const std::string& f : rig.FramesHex()) frames.push_back(Abbreviate(f));
  EXPECT_EQ(frames, c.frames);
  // The caption ends in "Done" for failures too, so only the result tells success from 203 or 204.
  EXPECT_EQ(rig.form.lFlash_Status->Caption(), "Flashloader enable: Done");
  // After success the port must stay open at the baud rate of the mode that worked. Nothing is
  // asserted about the port after a failure, which is why those rows give `openBaud` as 0.
  if (c.result == 0) {
    EXPECT_TRUE(rig.form.Serial->Active());
    EXPECT_EQ(rig.comm.State().BaudRate, c.openBaud);
  }
}

const std::string kAdapterV3 = "Firmware BT V1.0 3 \r\n";

INSTANTIATE_TEST_SUITE_P(
    Modes, ModeTest,
    ::testing::Values(ModeCase{"LoaderOnlyAt115200",
                               Loader(115200),
                               "01 02 05",
                               "12",
                               0,
                               {"mode 01: no answer from the BT adapter",
                                "mode 02: no answer from the loader",
                                "mode 05: the loader answered at 115200 baud"},
                               {"GetVersion"},
                               115200},
                      ModeCase{"ModeAboveNineSkipped",
                               Loader(19200),
                               "0A 02",
                               "12",
                               0,
                               {"mode 02: the loader answered at 19200 baud"},
                               {"GetVersion"},
                               19200},
                      ModeCase{"BlankSplitsNothing", Loader(19200), "1 2", "12", 203, {}, {}, 0},
                      ModeCase{"OddDigitCountReadsLastDigitAlone",
                               Loader(19200),
                               "012",
                               "12",
                               0,
                               {"mode 01: no answer from the BT adapter",
                                "mode 02: the loader answered at 19200 baud"},
                               {"GetVersion"},
                               19200},
                      ModeCase{"VantorAloneNeverAsksTheLoader",
                               Behind(EntryWay::Vantor, 115200, 12, true),
                               "08",
                               "12",
                               203,
                               {"mode 08: loader start sent; a later mode must ask the loader"},
                               {"01 01 FF 02"},
                               0},
                      ModeCase{"VantorThenDirectWithFlowControl",
                               Behind(EntryWay::Vantor, 115200, 12, true),
                               "08 07",
                               "12",
                               0,
                               {"mode 08: loader start sent; a later mode must ask the loader",
                                "mode 07: the loader answered at 115200 baud"},
                               {"01 01 FF 02", "GetVersion"},
                               115200},
                      ModeCase{"Mode01AdapterTooOldStillSendsEverything",
                               Behind(EntryWay::BtAdapter, 19200, 3),
                               "01 02",
                               "12",
                               204,
                               {"mode 01: BT adapter version 3 is older than the required 12",
                                "mode 01: the loader answered at 19200 baud"},
                               {"FF 56", "FF 44", "FF 44", "FF 39", "GetVersion"},
                               0},
                      // Mode 01 reads one character of the version: adapter 7 against 5.
                      ModeCase{"Mode01AdapterRecentEnough",
                               Behind(EntryWay::BtAdapter, 19200, 7),
                               "01",
                               "5",
                               0,
                               {"mode 01: the loader answered at 19200 baud"},
                               {"FF 56", "FF 44", "FF 44", "FF 39", "GetVersion"},
                               19200},
                      ModeCase{"Mode04TwoDigitVersionTooOld",
                               Behind(EntryWay::BtAdapter, 115200, 12),
                               "04 05",
                               "13",
                               204,
                               {"mode 04: BT adapter version 12 is older than the required 13"},
                               {"FF 56"},
                               0},
                      ModeCase{"Mode04OneDigitVersionTooOld",
                               Behind(EntryWay::BtAdapter, 115200, 9),
                               "04",
                               "13",
                               204,
                               {"mode 04: BT adapter version 9 is older than the required 13"},
                               {"FF 56"},
                               0},
                      ModeCase{"Mode04OneDigitVersionEnough",
                               Behind(EntryWay::BtAdapter, 115200, 9),
                               "04",
                               "9",
                               0,
                               {"mode 04: the loader answered at 115200 baud"},
                               {"FF 56", "FF 46", "FF 46", "FF 4C", "GetVersion"},
                               115200},
                      ModeCase{"OptoAdapter",
                               Behind(EntryWay::BtOptoAdapter, 115200),
                               "06",
                               "12",
                               0,
                               {"mode 06: the loader answered at 115200 baud"},
                               {"FF F3 00", "GetVersion"},
                               115200},
                      ModeCase{"Corvane",
                               Behind(EntryWay::Corvane, 19200),
                               "03",
                               "12",
                               0,
                               {"mode 03: the loader answered at 19200 baud"},
                               {"01 00 FF 00 FE 01 04", "GetVersion"},
                               19200},
                      ModeCase{"Direct38400",
                               Loader(38400),
                               "09",
                               "12",
                               0,
                               {"mode 09: the loader answered at 38400 baud"},
                               {"GetVersion"},
                               38400},
                      ModeCase{"FlowControlMissing",
                               Loader(115200, true),
                               "05",
                               "12",
                               203,
                               {"mode 05: no answer from the loader"},
                               {},
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds the slow modes to a window of 500 ms above their expected time. Mode 01 must take at least
// 12000 + 1000 = 13000 ticks and fewer than 13500, so both a shortened pause and an added one
// fail.
TEST(Activation, PausesOfTheSlowModes) {
  const struct {
    const char* modes;
    DeviceConfig device;
    uint32_t atLeastMs;
  } cases[] = {
      {"01", Behind(EntryWay::BtAdapter, 19200), 12000 + 1000},  // + the activation's own pauses
      {"04", Behind(EntryWay::BtAdapter, 115200), 23000 + 1000},
      {"06", Behind(EntryWay::BtOptoAdapter, 115200), 6500 + 1000},
  };
  for (const auto& c : cases) {
    SimRig rig(c.device);
    rig.form.FlashData.EnableModes = c.modes;
    // Low enough for the adapter version 12 that `Behind` sets by default, also in mode 01, which
    // reads just one character of it. A version judged too old would return 204 and stop the test
    // at the assertion below.
    rig.form.FlashData.Require_Software = "1";
    // Taken after the rig is built, so only the activation itself is timed.
    const uint32_t start = rig.clock.Ticks();
    ASSERT_EQ(rig.form.COMM_DO_EnterFlashMode(), 0) << c.modes;
    EXPECT_GE(rig.clock.Ticks() - start, c.atLeastMs) << c.modes;
    EXPECT_LT(rig.clock.Ticks() - start, c.atLeastMs + 500) << c.modes;
  }
}

TEST(Activation, StatusLinesOfMode02) {
  SimRig rig(Loader(19200));
  std::vector<std::string> shown;
  // Set before activation so that its first caption is caught. The hook is given whichever control
  // changed, hence the filter; a caption reported twice would be recorded twice and fail the exact
  // comparison below.
  rig.form.OnChange = [&](vcl::TControl* c) {
    if (c == rig.form.lFlash_Status) shown.push_back(c->Caption());
  };
  rig.form.FlashData.EnableModes = "02";
  ASSERT_EQ(rig.form.COMM_DO_EnterFlashMode(), 0);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Flashloader enable:", "Flashloader enable: [02] Port open",
                       "Flashloader enable: [02] Get version", "Flashloader enable: Done"}));
}

// A line whose port refuses 115200 baud: the comm API of the device with one call failing.
class No115200 final : public CommApi {
 public:
  // Keeps a reference only, so `inner` must outlive this object.
  explicit No115200(CommApi& inner) : inner_(inner) {}
  std::string DevicePath(const std::string& p) override { return inner_.DevicePath(p); }
  CommHandle CreateFile(const std::string& p) override { return inner_.CreateFile(p); }
  bool SetupComm(CommHandle h, uint32_t i, uint32_t o) override {
    return inner_.SetupComm(h, i, o);
  }
  bool GetCommState(CommHandle h, CommState& s) override { return inner_.GetCommState(h, s); }
  bool BuildCommDCB(const std::string& t, CommState& s) override {
    return inner_.BuildCommDCB(t, s);
  }
  bool SetCommState(CommHandle h, const CommState& s) override {
    // At 115200 the check short-circuits: the call fails and `inner_` never sees the new settings.
    // Other rates, such as mode 02's 19200, go through unchanged.
    return s.BaudRate != 115200 && inner_.SetCommState(h, s);
  }
  bool SetCommTimeouts(CommHandle h, const CommTimeouts& t) override {
    return inner_.SetCommTimeouts(h, t);
  }
  bool PurgeComm(CommHandle h, uint32_t f) override { return inner_.PurgeComm(h, f); }
  bool ReadFile(CommHandle h, void* b, uint32_t n, uint32_t& g) override {
    return inner_.ReadFile(h, b, n, g);
  }
  bool WriteFile(CommHandle h, const void* d, uint32_t n, uint32_t& w) override {
    return inner_.WriteFile(h, d, n, w);
  }
  bool CloseHandle(CommHandle h) override { return inner_.CloseHandle(h); }
  // Replaces the inner text for every failure, and the log line for mode 04 is expected to end
  // with it.
  std::string LastErrorText() override { return "baud rate not supported"; }

 private:
  CommApi& inner_;
};

// A mode whose port cannot be set up must not end the activation: mode 04 is refused at 115200,
// then mode 02 goes on at 19200 and the result is 0.
TEST(Activation, PortThatOpensOnlyAt19200) {
  // The order of these declarations matters: each object is handed references to earlier ones, and
  // destruction in reverse order keeps those alive until their users are gone.
  VirtualClock clock;
  devsim::Device device(Loader(19200));
  devsim::SimComm sim(device, clock, "ttySIM0");
  No115200 comm(sim);
  TestWindow window(comm, clock, {"ttySIM0"});
  // The refused mode comes first, so success also proves that the list was continued after it.
  window.form->FlashData.EnableModes = "04 02";
  EXPECT_EQ(window.form->COMM_DO_EnterFlashMode(), 0);
  EXPECT_EQ(
      window.form->Outcome().activationLog,
      (std::vector<std::string>{
          "mode 04: port /dev/ttySIM0 could not be opened at 115200 baud: baud rate not supported",
          "mode 02: the loader answered at 19200 baud"}));
  EXPECT_EQ(device.Frames().size(), 1u);  // mode 04 sent nothing
}

}  // namespace
}  // namespace tarnock::test
