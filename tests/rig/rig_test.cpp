// tarnock-cli in a virtual machine, through the Linux kernel's own FTDI USB serial driver, against
// tarnock-devsim on the host behind QEMU's emulated FTDI chip: what a pseudo-terminal hides (the
// chip's line settings, the latency timer, USB identity and udev's links, a port unplugged and
// plugged back) meets the program here. One boot serves every case; each case plugs a fresh
// device and judges the run by the device's memory dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "rig/guest.h"
#include "support/flash_file.h"
#include "support/real_rig.h"
#include "support/scoped_env.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr auto kPlugWait = std::chrono::seconds(20);  // enumeration and udev's links

// The guest's name of a port of QEMU's adapter with USB serial number `serial`.
std::string ById(const std::string& serial) {
  return "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_" + serial + "-if00-port0";
}

// The whole rig: the guest and the folder its runs share with the host.
struct Rig {
  Rig() : dir(MakeTempDir("tarnock-rig")) {
    fs::create_directories(dir / "files" / "mode05");
    fs::create_directories(dir / "files" / "mode07");
    FlashFile::Sample().Save(dir / "files" / "mode05" / "FLASH.DAT");
    FlashFile::Sample()
        .Set("Device", "EnableModes", "07")
        .Save(dir / "files" / "mode07" / "FLASH.DAT");
    guest = std::make_unique<Guest>(TARNOCK_RIG_BUILD, BuildBinDir(), dir / "files", dir);
  }
  ~Rig() {
    guest.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  std::unique_ptr<Guest> guest;
};

// A simulated device behind QEMU's FTDI adapter, plugged into the guest: tarnock-devsim on a
// pseudo-terminal of the host, QEMU's chip on its far end.
class Device {
 public:
  Device(Guest& guest, const fs::path& dir, const std::string& serial,
         std::vector<std::string> args = {})
      : guest_(guest), dir_(dir), id_("ftdi" + serial), serial_(serial) {
    fs::create_directories(dir_);
    args.insert(args.end(),
                {"--dump-app", (dir_ / "app.bin").string(), "--dump-ext",
                 (dir_ / "ext.bin").string(), "--frame-log", (dir_ / "frames.log").string(),
                 "--usb-capture", (dir_ / "usb.pcap").string()});
    devsim_ = std::make_unique<DevsimProcess>(args, dir_ / "devsim.err");
    guest_.Plug(id_, devsim_->port(), serial_, dir_ / "usb.pcap");
    plugged_ = true;
    WaitForPort();
  }
  ~Device() {
    try {
      if (plugged_) guest_.Unplug(id_);
      guest_.DropLine(id_);
    } catch (const RigError& e) {
      ADD_FAILURE() << e.what();
    }
  }

  // Every frame the device has taken in so far, hex, one a line.
  std::string FrameLog() const { return ReadFile(dir_ / "frames.log"); }
  std::size_t Frames() const {
    const std::string log = FrameLog();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  // Waits until the run is programming: `count` frames have reached the device.
  void WaitForFrames(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Frames() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_GE(Frames(), count) << "the run did not get that far";
  }

  // The device is plugged in once udev has made its by-id link.
  void WaitForPort() {
    const GuestResult waited =
        guest_.Run("udevadm settle; for i in $(seq 2000); do [ -e " + ById(serial_) +
                       " ] && exit 0; usleep 10000; done; exit 1",
                   kPlugWait);
    ASSERT_EQ(waited.status, 0) << "no " << ById(serial_) << ": " << waited.out << "\n"
                                << guest_.Console();
  }

  void Unplug() {
    guest_.Unplug(id_);
    plugged_ = false;
  }
  void Replug() {
    guest_.Plug(id_, devsim_->port(), serial_, dir_ / "usb.pcap", false);
    plugged_ = true;
    WaitForPort();
  }

  // Ends the simulator; its memories are then in app.bin and ext.bin.
  void ExpectFlashedExactly() {
    ASSERT_EQ(devsim_->Stop(), 0) << ReadFile(dir_ / "devsim.err");
    EXPECT_TRUE(ReadFile(dir_ / "app.bin") == SampleAppMemory()) << "application memory";
    EXPECT_TRUE(ReadFile(dir_ / "ext.bin") == SampleExtFlash()) << "external flash";
  }

 private:
  Guest& guest_;
  fs::path dir_;
  std::string id_;
  std::string serial_;
  std::unique_ptr<DevsimProcess> devsim_;
  bool plugged_ = false;
};

// A wait in the guest ends by itself 2 s before the host gives up on it: the guest's agent runs
// one command at a time, so a wait left running would leave every later command unanswered.
std::string Deadline(std::chrono::seconds timeout) {
  return "end=$(($(date +%s) + " + std::to_string(timeout.count() - 2) + ")); ";
}
constexpr const char* kPastDeadline = "[ $(date +%s) -ge $end ] && cat out && exit 2; ";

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
    if (rig_ != nullptr) {
      guest().Run("cd " + GuestDir() +
                  " 2>/dev/null && [ -e pid ] && [ ! -e rc ] && kill -9 $(cat pid); "
                  "[ -e /tmp/holder ] && kill -9 $(cat /tmp/holder) && rm /tmp/holder; true");
    }
  }

  Guest& guest() { return *rig_->guest; }
  // A folder of the host for this case's device.
  fs::path HostDir() const {
    return rig_->dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // Runs tarnock-cli with `args` in a fresh folder of the guest holding the flash file of
  // `mode` (05 or 07).
  GuestResult Cli(const std::string& args, const std::string& mode = "05") {
    return guest().Run(InCaseDir(mode) + "tarnock-cli " + args + " 2>&1");
  }
  // The shell's way into this case's folder of the guest, with the flash file of `mode`.
  static std::string InCaseDir(const std::string& mode) {
    return "mkdir -p " + GuestDir() + " && cd " + GuestDir() + " && cp /rig/mode" + mode +
           "/FLASH.DAT . && ";
  }

  // The guest's folder of this case.
  static std::string GuestDir() {
    return std::string("/tmp/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // Starts tarnock-cli with `args` in the background, as Cli does; Finish waits for its end.
  void Start(const std::string& args, const std::string& mode = "05") {
    const GuestResult started =
        guest().Run(InCaseDir(mode) + "(tarnock-cli " + args +
                    " & echo $! >pid; wait $!; echo $? >rc; cat /proc/uptime >end) >out 2>&1 &");
    ASSERT_EQ(started.status, 0) << started.out;
  }
  // Waits until the background run has printed `text`; false once it ended without.
  bool WaitForOutput(const std::string& text,
                     std::chrono::seconds timeout = std::chrono::seconds(60)) {
    return guest()
               .Run("cd " + GuestDir() + " && " + Deadline(timeout) + "until grep -qF '" + text +
                        "' out; do [ -e rc ] && exit 1; " + kPastDeadline + "usleep 20000; done",
                    timeout)
               .status == 0;
  }
  void Interrupt() { guest().Run("kill -INT $(cat " + GuestDir() + "/pid)"); }
  GuestResult Finish(std::chrono::seconds timeout = std::chrono::seconds(120)) {
    return guest().Run("cd " + GuestDir() + " && " + Deadline(timeout) + "until [ -e rc ]; do " +
                           kPastDeadline + "usleep 10000; done; cat out; exit $(cat rc)",
                       timeout);
  }
  // Seconds from the kernel's word that the adapter of ttyUSB`n` was disconnected to the end of
  // the background run.
  double SecondsFromDisconnectToEnd(int n) {
    const GuestResult times = guest().Run(
        "dmesg | sed -n 's/^\\[ *\\([0-9.]*\\)\\].*now disconnected from ttyUSB" +
        std::to_string(n) + "$/\\1/p' | tail -n 1; cut -d ' ' -f 1 " + GuestDir() + "/end");
    std::istringstream in(times.out);
    double disconnected = -1, ended = -1;
    in >> disconnected >> ended;
    EXPECT_GE(disconnected, 0) << times.out;
    return ended - disconnected;
  }

  static Rig* rig_;
  static std::string why_;
};

Rig* ThroughTheDriver::rig_ = nullptr;
std::string ThroughTheDriver::why_;

// While the run holds the port, Tarnock has asked the driver for low latency; it gives the old
// value back.
TEST_F(ThroughTheDriver, Mode05FlashesExactlyThroughTtyUSB0WithTheLatencyTimerAtOne) {
  Device device(guest(), HostDir(), "RIG05");
  const std::string timer = "cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
  const GuestResult before = guest().Run(timer);
  Start("--port /dev/ttyUSB0");
  ASSERT_TRUE(WaitForOutput("Application: "));
  const GuestResult during = guest().Run(timer);
  const GuestResult run = Finish();
  const GuestResult after = guest().Run(timer);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Flash was successful"), std::string::npos) << run.out;
  EXPECT_EQ(during.out, "1\n");
  EXPECT_EQ(after.out, before.out);
  EXPECT_NE(before.out, "1\n");
  device.ExpectFlashedExactly();
}

// The device behind mode 07 answers only with RTS/CTS on, which reaches it only through the
// chip's flow control request.
TEST_F(ThroughTheDriver, Mode07AsksTheChipForRtsCtsAndFlashesExactly) {
  Device device(guest(), HostDir(), "RIG07", {"--mode", "07"});
  const GuestResult run = Cli("--port /dev/ttyUSB0", "07");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Flash was successful"), std::string::npos) << run.out;
  device.ExpectFlashedExactly();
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
  const GuestResult run = Cli("--port " + ById("RIGBYID"));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Flash was successful"), std::string::npos) << run.out;
  device.ExpectFlashedExactly();
}

// The station knows the device again by the serial number the kernel read from the chip.
TEST_F(ThroughTheDriver, OncePerSerialPassesOverTheSameAdapterPluggedBack) {
  Device device(guest(), HostDir(), "RIGONCE");
  Start("--station --once-per-serial");
  ASSERT_TRUE(WaitForOutput("Station: passed 1, failed 0, "));
  const std::size_t frames = device.Frames();
  device.Unplug();
  device.Replug();
  EXPECT_TRUE(WaitForOutput("Station: passed 1, failed 0, already flashed 1, "));
  Interrupt();
  const GuestResult station = Finish();
  EXPECT_NE(station.out.find("Already flashed: USB serial RIGONCE passed at this station before"),
            std::string::npos)
      << station.out;
  EXPECT_EQ(device.Frames(), frames) << "frames reached the device passed over";
  device.ExpectFlashedExactly();
}

// Frames the sample's run sends before it programs: the loader's version, its features and the
// first erase; the unplug comes while it programs the application, before the external flash.
constexpr std::size_t kProgramming = 4;

// True when the device got a frame for its external flash (erase 13, writes 11 and 12).
bool ExternalFlashReached(const std::string& frameLog) {
  std::istringstream lines(frameLog);
  for (std::string line; std::getline(lines, line);) {
    const std::string opcode = line.substr(2, 2);
    if (opcode == "11" || opcode == "12" || opcode == "13") return true;
  }
  return false;
}

// The run ends as soon as the driver says the adapter is gone, and shows no step after it.
TEST_F(ThroughTheDriver, UnplugMidProgrammingEndsTheRunAtOnce) {
  Device device(guest(), HostDir(), "RIGPULL");
  Start("--port /dev/ttyUSB0");
  device.WaitForFrames(kProgramming);
  device.Unplug();
  const GuestResult run = Finish();
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_LE(SecondsFromDisconnectToEnd(0), 0.5) << run.out;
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
  Start("--station");
  device.WaitForFrames(kProgramming);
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
  EXPECT_TRUE(WaitForOutput("Station: passed 1, failed 1, "));
  Interrupt();
  const GuestResult station = Finish();
  guest().Run("kill $(cat /tmp/holder) && rm /tmp/holder");
  EXPECT_NE(station.out.find("Flash was successful"), std::string::npos) << station.out;
  device.ExpectFlashedExactly();
}

// With --retries 1 the second attempt finds the device again after its replug: by its by-id
// link, and by its old name with a replug 0.2 s after the unplug.
TEST_F(ThroughTheDriver, RetryFlashesTheDeviceRepluggedBehindItsByIdLink) {
  Device device(guest(), HostDir(), "RIGRETRY");
  Start("--retries 1 --port " + ById("RIGRETRY"));
  device.WaitForFrames(kProgramming);
  device.Unplug();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  device.Replug();
  const GuestResult run = Finish();
  EXPECT_EQ(run.status, 0) << run.out;
  device.ExpectFlashedExactly();
}

TEST_F(ThroughTheDriver, RetryFlashesTheDeviceRepluggedQuicklyUnderItsOldName) {
  Device device(guest(), HostDir(), "RIGQUICK");
  Start("--retries 1 --port /dev/ttyUSB0");
  device.WaitForFrames(kProgramming);
  device.Unplug();
  std::this_thread::sleep_for(milliseconds(200));
  device.Replug();
  const GuestResult run = Finish();
  EXPECT_EQ(run.status, 0) << run.out;
  device.ExpectFlashedExactly();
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
