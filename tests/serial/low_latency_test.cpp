// The port asks the serial driver for low latency while it is open, through the driver-flags
// seam on a real pseudo-terminal, and learns the adapter's latency timer from a sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ENUM/sysfs_ports.h"
#include "fSyncSer32/comm_posix.h"
#include "pty_fixture.h"
#include "temp_dir.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;

constexpr int kOtherFlags = 0x40;

// A driver as a case sets it up: one that keeps no flag word (a pseudo-terminal), refuses the
// flag, or takes it and then, as the FTDI driver does, shows a latency timer of 1 ms.
struct DriverCase {
  const char* name;
  bool keepsFlags;
  int flags;
  bool takesFlags;
  const char* timerBefore;  // the adapter's latency_timer in sysfs; nullptr: none
  const char* calls;        // the driver calls from Open to Close
  uint32_t latencyMs;
};

const DriverCase kDrivers[] = {
    {"no flag word", false, 0, false, nullptr, "get;", 0},
    {"takes the flag", true, kOtherFlags, true, "16", "get;set 2040;set 40;", 1},
    {"refuses the flag", true, kOtherFlags, false, "16", "get;set 2040 refused;", 16},
    {"already asked for", true, kOtherFlags | kLowLatencyFlag, true, "1", "get;", 1},
    {"no timer in sysfs", true, 0, false, nullptr, "get;set 2000 refused;", 0},
};

class FakeDriver final : public SerialDriverFlags {
 public:
  FakeDriver(const DriverCase& c, fs::path timer, std::string& calls)
      : case_(c), timer_(std::move(timer)), calls_(calls) {}
  bool Get(int, int& flags) override {
    calls_ += "get;";
    flags = case_.flags;
    errno = ENOTTY;
    return case_.keepsFlags;
  }
  bool Set(int, int flags) override {
    char text[32];
    std::snprintf(text, sizeof text, "set %x%s;", static_cast<unsigned>(flags),
                  case_.takesFlags ? "" : " refused");
    calls_ += text;
    if (!case_.takesFlags) return errno = EINVAL, false;
    if (flags & kLowLatencyFlag) std::ofstream(timer_) << "1\n";
    return true;
  }

 private:
  const DriverCase& case_;
  fs::path timer_;
  std::string& calls_;
};

class LowLatencyTest : public PtyTest {};

TEST_F(LowLatencyTest, AsksOnOpenPutsBackOnCloseAndGoesOnWhenRefused) {
  for (const DriverCase& c : kDrivers) {
    SCOPED_TRACE(c.name);
    TempDir sysfs;
    const fs::path device =
        sysfs.path() / "class" / "tty" / fs::path(slavePath_).filename() / "device";
    fs::create_directories(device);
    if (c.timerBefore) std::ofstream(device / "latency_timer") << c.timerBefore << "\n";
    std::string calls;
    const auto comm =
        MakePosixCommApi(std::make_unique<FakeDriver>(c, device / "latency_timer", calls),
                         SysfsLatencyLookup(sysfs.path()));
    TSyncSer32 serial(*comm);
    ASSERT_EQ(OpenWithRunSettings(serial, slavePath_), 0);
    EXPECT_EQ(serial.LatencyTimer().ms, c.latencyMs);
    EXPECT_TRUE(serial.Close());
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(LowLatencyTest, SaysWhereTheTimerIsLowered) {
  TempDir sysfs;
  const std::string name = fs::path(slavePath_).filename();
  const fs::path timer = sysfs.path() / "class" / "tty" / name / "device" / "latency_timer";
  fs::create_directories(timer.parent_path());
  std::ofstream(timer) << "16\n";
  const auto comm =
      MakePosixCommApi(MakeSystemSerialDriverFlags(), SysfsLatencyLookup(sysfs.path()));
  TSyncSer32 serial(*comm);
  // A pseudo-terminal keeps no flag word: the port opens all the same.
  ASSERT_EQ(OpenWithRunSettings(serial, slavePath_), 0);
  EXPECT_EQ(serial.LatencyTimer().ms, 16u);
  EXPECT_EQ(
      serial.LatencyTimer().howToLower,
      "write 1 to " + timer.string() + " as root, or have a udev rule do it when it is plugged in");
}

TEST(SysfsLatencyTimer, ReadsOnlyAWholeNumber) {
  TempDir sysfs;
  const fs::path device = sysfs.path() / "class" / "tty" / "ttyUSB0" / "device";
  fs::create_directories(device);
  for (const auto& [text, ms] : std::initializer_list<std::pair<const char*, uint32_t>>{
           {"16\n", 16}, {"1", 1}, {"", 0}, {"16 ms\n", 0}, {"-1\n", 0}}) {
    std::ofstream(device / "latency_timer") << text;
    EXPECT_EQ(SysfsLatencyTimer(sysfs.path(), "ttyUSB0"), ms) << text;
  }
  EXPECT_EQ(SysfsLatencyTimer(sysfs.path(), "ttyS0"), 0u);
}

}  // namespace
}  // namespace tarnock::test
