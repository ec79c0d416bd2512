// tarnock-cli in a virtual machine, through the Linux kernel's own FTDI USB serial driver, against
// tarnock-devsim on the host behind QEMU's emulated FTDI chip: what a pseudo-terminal hides (the
// chip's line settings, the latency timer, USB identity and udev's links, a port unplugged and
// plugged back) meets the program here. One boot serves every case; each case plugs a fresh
// device and judges the run by the device's memory dumps.
#include <gtest/gtest.h>

#include <memory>

#include "rig/guest.h"
#include "support/flash_file.h"
#include "support/real_rig.h"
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
    FlashFile::Sample().Set("Device", "EnableModes", "07").Save(dir / "files" / "mode07" / "FLASH.DAT");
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
    args.insert(args.end(), {"--dump-app", (dir_ / "app.bin").string(), "--dump-ext",
                             (dir_ / "ext.bin").string(), "--frame-log",
                             (dir_ / "frames.log").string()});
    devsim_ = std::make_unique<DevsimProcess>(args, dir_ / "devsim.err");
    guest_.Plug(id_, devsim_->port(), serial_, dir_ / "usb.pcap");
    plugged_ = true;
    WaitForPort();
  }
  ~Device() {
    if (plugged_) guest_.Unplug(id_);
    guest_.DropLine(id_);
  }

  const std::string& serial() const { return serial_; }

  // The device is plugged in once udev has made its by-id link.
  void WaitForPort() {
    const GuestResult waited = guest_.Run(
        "udevadm settle; for i in $(seq 2000); do [ -e " + ById(serial_) +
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

  Guest& guest() { return *rig_->guest; }
  // A folder of the host for this case's device.
  fs::path HostDir() const {
    return rig_->dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // Runs tarnock-cli with `args` in a fresh folder of the guest holding the flash file of
  // `mode` (05 or 07).
  GuestResult Cli(const std::string& args, const std::string& mode = "05") {
    const std::string dir =
        std::string("/tmp/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return guest().Run("mkdir -p " + dir + " && cd " + dir + " && cp /rig/mode" + mode +
                       "/FLASH.DAT . && tarnock-cli " + args + " 2>&1");
  }

  static Rig* rig_;
  static std::string why_;
};

Rig* ThroughTheDriver::rig_ = nullptr;
std::string ThroughTheDriver::why_;

TEST_F(ThroughTheDriver, Mode05FlashesExactlyThroughTtyUSB0) {
  Device device(guest(), HostDir(), "RIG05");
  const GuestResult run = Cli("--port /dev/ttyUSB0");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Flash was successful"), std::string::npos) << run.out;
  device.ExpectFlashedExactly();
}

}  // namespace
}  // namespace tarnock::test
