// tarnock-cli in a virtual machine, through the Linux kernel's own FTDI USB serial driver, against
// tarnock-devsim on the host behind QEMU's emulated FTDI chip: what a pseudo-terminal hides (the
// chip's line settings, the latency timer, USB identity and udev's links, a port unplugged and
// plugged back) meets the program here. One boot serves every case; each case plugs a fresh
// device and judges the run by the device's memory dumps.
#include "rig/rig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class ThroughTheDriver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      rig_ = new Rig();
    } catch (const std::exception& e) {
      why_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  // A rig that cannot start fails every case with its reason.
  void SetUp() override {
    if (rig_ == nullptr) FAIL() << "the rig did not start: " << why_;
  }

  // A case that failed half-way leaves no program of its own holding a port for the next.
  void TearDown() override {
    if (rig_ == nullptr) return;
    if (run_) run_->Kill();
    guest().Run("[ -e /tmp/holder ] && kill -9 $(cat /tmp/holder) && rm /tmp/holder; true");
  }

  Guest& guest() { return *rig_->guest; }
  static std::string Name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // A folder of the host for this case's device.
  fs::path HostDir() const { return rig_->dir / Name(); }
  // tarnock-cli in this case's folder of the guest, with the flash file of `mode`.
  GuestRun& Run(const std::string& mode = "05") {
    run_ = std::make_unique<GuestRun>(guest(), "/tmp/" + Name(), mode);
    return *run_;
  }

  static Rig* rig_;
  static std::string why_;
  std::unique_ptr<GuestRun> run_;
};

Rig* ThroughTheDriver::rig_ = nullptr;
std::string ThroughTheDriver::why_;

// While the run holds the port, Tarnock has asked the driver for low latency; it gives the old
// value back.
TEST_F(ThroughTheDriver, Mode05FlashesExactlyThroughTtyUSB0WithTheLatencyTimerAtOne) {
  Device device(guest(), HostDir(), "RIG05");
  const std::string timer = "cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
  const GuestResult before = guest().Run(timer);
  GuestRun& cli = Run();
  cli.Start("--port /dev/ttyUSB0");
  ASSERT_TRUE(cli.WaitForOutput("Application: "));
  const GuestResult during = guest().Run(timer);
  const GuestResult run = cli.Finish();
  const GuestResult after = guest().Run(timer);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Flash was successful"), std::string::npos) << run.out;
  EXPECT_EQ(during.out, "1\n");
  EXPECT_EQ(after.out, before.out);
  EXPECT_NE(before.out, "1\n");
  EXPECT_EQ(device.StopAndCompare(), "");
}

// The device behind mode 07 answers only with RTS/CTS on, which reaches it only through the
// chip's flow control request.
TEST_F(ThroughTheDriver, Mode07AsksTheChipForRtsCtsAndFlashesExactly) {
  Device device(guest(), HostDir(), "RIG07", {"--mode", "07"});
  const GuestResult run = Run("07").Cli("--port /dev/ttyUSB0");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Flash was successful"), std::string::npos) << run.out;
  EXPECT_EQ(device.StopAndCompare(), "");
}

// QEMU's chip reads a latency timer of 0, which the list takes for none; set to a real FT232's
// 16 ms through the driver, it is listed.
TEST_F(ThroughTheDriver, ListPortsNamesTheAdapterByItsUsbIdentityAndByIdLink) {
  Device device(guest(), HostDir(), "RIGLIST");
  const GuestResult list = guest().Run(
      "echo 16 >/sys/bus/usb-serial/devices/ttyUSB0/latency_timer && "
      "tarnock-cli --list-ports --verbose 2>&1");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("ttyUSB0  QEMU USB SERIAL, USB 0403:6001, serial RIGLIST, driver "
                          "ftdi_sio  " +
                          ById("RIGLIST") + "  latency timer 16 ms\n"),
            std::string::npos)
      << list.out;
}

TEST_F(ThroughTheDriver, FlashesExactlyThroughTheByIdLink) {
  Device device(guest(), HostDir(), "RIGBYID");
  const GuestResult run = Run().Cli("--port " + ById("RIGBYID"));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Flash was successful"), std::string::npos) << run.out;
  EXPECT_EQ(device.StopAndCompare(), "");
}

// The station knows the device again by the serial number the kernel read from the chip. It
// sees the adapter come back though it did not look while the adapter was away (held stopped,
// as a busy machine may hold it), when the port came back under the same name and number.
TEST_F(ThroughTheDriver, OncePerSerialPassesOverTheSameAdapterPluggedBack) {
  Device device(guest(), HostDir(), "RIGONCE");
  GuestRun& cli = Run();
  cli.Start("--station --once-per-serial");
  ASSERT_TRUE(cli.WaitForOutput("Station: passed 1, failed 0, "));
  const std::size_t frames = device.Frames();
  cli.Signal("STOP");
  device.Unplug();
  device.Replug();
  cli.Signal("CONT");
  EXPECT_TRUE(cli.WaitForOutput("Station: passed 1, failed 0, already flashed 1, "));
  cli.Signal("INT");
  const GuestResult station = cli.Finish();
  EXPECT_NE(station.out.find("Already flashed: USB serial RIGONCE passed at this station before"),
            std::string::npos)
      << station.out;
  EXPECT_EQ(device.Frames(), frames) << "frames reached the device passed over";
  EXPECT_EQ(device.StopAndCompare(), "");
}

// True when the device got a frame for its external flash (erase 13, writes 11 and 12).
bool ExternalFlashReached(const std::string& frameLog) {
  std::istringstream lines(frameLog);
  for (std::string line; std::getline(lines, line);) {
    const std::string opcode = line.substr(2, 2);
    if (opcode == "11" || opcode == "12" || opcode == "13") return true;
  }
  return false;
}

// The run ends as soon as the driver says the adapter is gone, and shows no step after it. How
// soon is measured by `make bench` (bench_rig_unplug).
TEST_F(ThroughTheDriver, UnplugMidProgrammingEndsTheRunAtOnce) {
  Device device(guest(), HostDir(), "RIGPULL");
  GuestRun& cli = Run();
  cli.Start("--port /dev/ttyUSB0");
  device.WaitForFrames(kProgrammingFrames);
  device.Unplug();
  const GuestResult run = cli.Finish();
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("/dev/ttyUSB0 was lost"), std::string::npos) << run.out;
  ASSERT_FALSE(ExternalFlashReached(device.FrameLog())) << "unplugged too late";
  for (const char* step : {"Flash: ", "Check...", "\nDone\n"}) {
    EXPECT_EQ(run.out.find(step), std::string::npos) << step << " after the loss in\n" << run.out;
  }
}

// A station sees the device go mid-run and flashes it again when it comes back, under a new
// name while a descriptor of the old one stays open.
TEST_F(ThroughTheDriver, StationFlashesTheDeviceAgainWhenItComesBackAsTtyUSB1) {
  Device device(guest(), HostDir(), "RIGBACK");
  GuestRun& cli = Run();
  cli.Start("--station");
  device.WaitForFrames(kProgrammingFrames);
  // Another program holds the port too (root passes the station's exclusive hold; CLOCAL: no
  // wait for the carrier).
  ASSERT_EQ(guest()
                .Run("stty -F /dev/ttyUSB0 clocal && (sleep 300 3</dev/ttyUSB0 >/dev/null 2>&1 & "
                     "echo $! >/tmp/holder) && until [ -e /proc/$(cat /tmp/holder)/fd/3 ]; do "
                     "usleep 10000; done")
                .status,
            0);
  device.Unplug();
  device.Replug();
  EXPECT_EQ(guest().Run("[ -e /dev/ttyUSB1 ]").status, 0) << "the adapter came back as ttyUSB0";
  EXPECT_TRUE(cli.WaitForOutput("Station: passed 1, failed 1, "));
  cli.Signal("INT");
  const GuestResult station = cli.Finish();
  guest().Run("kill $(cat /tmp/holder) && rm /tmp/holder");
  EXPECT_NE(station.out.find("Flash was successful"), std::string::npos) << station.out;
  EXPECT_EQ(device.StopAndCompare(), "");
}

// With --retries 1 the second attempt finds the device again after its replug: by its by-id
// link, and by its old name with a replug 0.2 s after the unplug.
TEST_F(ThroughTheDriver, RetryFlashesTheDeviceRepluggedBehindItsByIdLink) {
  Device device(guest(), HostDir(), "RIGRETRY");
  GuestRun& cli = Run();
  cli.Start("--retries 1 --port " + ById("RIGRETRY"));
  device.WaitForFrames(kProgrammingFrames);
  device.Unplug();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  device.Replug();
  const GuestResult run = cli.Finish();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(device.StopAndCompare(), "");
}

TEST_F(ThroughTheDriver, RetryFlashesTheDeviceRepluggedQuicklyUnderItsOldName) {
  Device device(guest(), HostDir(), "RIGQUICK");
  GuestRun& cli = Run();
  cli.Start("--retries 1 --port /dev/ttyUSB0");
  device.WaitForFrames(kProgrammingFrames);
  device.Unplug();
  std::this_thread::sleep_for(milliseconds(200));
  device.Replug();
  const GuestResult run = cli.Finish();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(device.StopAndCompare(), "");
}

// A rig that cannot start says why: each case puts stand-ins for apt's tools (or nothing) first
// on the PATH and builds into a fresh folder, where no kernel package is kept yet.
TEST(RigStart, FailsWithItsReason) {
  const fs::path dir = MakeTempDir("tarnock-rig-start");
  const fs::path tools = dir / "tools";
  fs::create_directories(tools);
  const auto tool = [&](const std::string& name, const std::string& script) {
    std::ofstream(tools / name) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(tools / name, fs::perms::owner_all);
  };
  const std::string system = tools.string() + ":/usr/bin:/bin";
  const struct {
    const char* what;
    std::string path;
    std::string aptCache;
    std::string aptGet;
    std::string error;
  } cases[] = {
      {"no QEMU", tools.string(), "", "",
       "no qemu-system-x86_64 on the PATH: install the Debian package qemu-system-x86"},
      {"apt knows no kernel", system, "exit 0", "",
       "rig: apt knows no kernel package behind linux-image-amd64 (run apt-get update)\n"},
      {"the kernel cannot be fetched", system,
       "echo linux-image-amd64; echo '  Depends: linux-image-0.0-none-amd64'",
       "echo 'E: Unable to locate package linux-image-0.0-none-amd64'; exit 100",
       "rig: cannot fetch the kernel package linux-image-0.0-none-amd64: E: Unable to locate "
       "package linux-image-0.0-none-amd64\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool("apt-cache", c.aptCache);
    tool("apt-get", c.aptGet);
    const fs::path run = dir / "run";
    fs::remove_all(run);
    fs::create_directories(run);
    ScopedEnv path("PATH", c.path.c_str());
    try {
      Guest guest(dir / "image", BuildBinDir(), run, run);
      ADD_FAILURE() << "the guest started";
    } catch (const RigError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarnock::test
