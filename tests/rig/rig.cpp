#include "rig/rig.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <thread>

#include "support/flash_file.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr auto kPlugWait = std::chrono::seconds(20);  // enumeration and udev's links
constexpr auto kFramesWait = std::chrono::seconds(60);
constexpr auto kDrainWait = std::chrono::seconds(2);

// A wait in the guest ends by itself 2 s before the host gives up on it: the guest's agent runs
// one command at a time, so a wait left running would leave every later command unanswered.
std::string Deadline(std::chrono::seconds timeout) {
  return "end=$(($(date +%s) + " + std::to_string(timeout.count() - 2) + ")); ";
}
constexpr const char* kPastDeadline = "[ $(date +%s) -ge $end ] && cat out && exit 2; ";

// Waits until QEMU has taken in what the simulator wrote on the adapter's line `line` (the
// slave of its pseudo-terminal), or has stopped taking it in (its chip's buffer full, no
// program reading the port), so that nothing arrives while the adapter is unplugged.
void WaitForDrainedLine(const std::string& line) {
  const int fd = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  const auto end = std::chrono::steady_clock::now() + kDrainWait;
  // Twice empty: bytes the kernel was still passing from the master count on the second look.
  for (int empty = 0; empty < 2 && std::chrono::steady_clock::now() < end;) {
    int waiting = 0;
    empty = ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0 ? empty + 1 : 0;
    std::this_thread::sleep_for(milliseconds(5));
  }
  close(fd);
}

}  // namespace

std::string ById(const std::string& serial) {
  return "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_" + serial + "-if00-port0";
}

Rig::Rig() : dir(MakeTempDir("tarnock-rig")) {
  fs::create_directories(dir / "files" / "mode05");
  fs::create_directories(dir / "files" / "mode07");
  FlashFile::Sample().Save(dir / "files" / "mode05" / "FLASH.DAT");
  FlashFile::Sample()
      .Set("Device", "EnableModes", "07")
      .Save(dir / "files" / "mode07" / "FLASH.DAT");
  guest = std::make_unique<Guest>(TARNOCK_RIG_BUILD, BuildBinDir(), dir / "files", dir);
}

Rig::~Rig() {
  guest.reset();
  fs::remove_all(dir);
}

Device::Device(Guest& guest, const fs::path& dir, const std::string& serial,
               std::vector<std::string> args)
    : guest_(guest), dir_(dir), id_("ftdi" + serial), serial_(serial) {
  fs::create_directories(dir_);
  args.insert(args.end(),
              {"--dump-app", (dir_ / "app.bin").string(), "--dump-ext", (dir_ / "ext.bin").string(),
               "--frame-log", (dir_ / "frames.log").string(), "--usb-capture",
               (dir_ / "usb.pcap").string()});
  devsim_ = std::make_unique<DevsimProcess>(args, dir_ / "devsim.err");
  guest_.Plug(id_, devsim_->port(), serial_, dir_ / "usb.pcap");
  plugged_ = true;
  WaitForPort();
}

Device::~Device() {
  try {
    if (plugged_) Unplug();
    guest_.DropLine(id_);
  } catch (const RigError& e) {
    std::cerr << "rig: " << e.what() << "\n";
  }
}

std::string Device::FrameLog() const { return ReadFile(dir_ / "frames.log"); }

std::size_t Device::Frames() const {
  const std::string log = FrameLog();
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

void Device::WaitForFrames(std::size_t count) {
  const auto end = std::chrono::steady_clock::now() + kFramesWait;
  while (Frames() < count) {
    if (std::chrono::steady_clock::now() > end) {
      throw RigError("the run did not get that far: " + std::to_string(Frames()) + " of " +
                     std::to_string(count) + " frames reached the device");
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
}

void Device::WaitForPort() {
  const GuestResult waited =
      guest_.Run("udevadm settle; for i in $(seq 2000); do [ -e " + ById(serial_) +
                     " ] && exit 0; usleep 10000; done; exit 1",
                 kPlugWait);
  if (waited.status != 0) {
    throw RigError("no " + ById(serial_) + ": " + waited.out + "\n" + guest_.Console());
  }
}

void Device::Unplug() {
  // QEMU's chip crashes QEMU when a byte from its line reaches it in the very turn of QEMU's
  // main loop that unplugs it: the simulator holds still, its line drained, while QEMU unplugs.
  devsim_->Signal(SIGSTOP);
  struct Resume {
    DevsimProcess& devsim;
    ~Resume() { devsim.Signal(SIGCONT); }
  } resume{*devsim_};
  WaitForDrainedLine(devsim_->port());
  guest_.Unplug(id_);
  plugged_ = false;
}

void Device::Replug() {
  guest_.Plug(id_, devsim_->port(), serial_, dir_ / "usb.pcap", false);
  plugged_ = true;
  WaitForPort();
}

std::string Device::StopAndCompare() {
  if (devsim_->Stop() != 0) return "the simulator failed: " + ReadFile(dir_ / "devsim.err");
  std::string differs;
  if (ReadFile(dir_ / "app.bin") != SampleAppMemory()) differs += "application memory differs; ";
  if (ReadFile(dir_ / "ext.bin") != SampleExtFlash()) differs += "external flash differs; ";
  return differs;
}

GuestRun::GuestRun(Guest& guest, std::string folder, const std::string& mode)
    : guest_(guest), folder_(std::move(folder)) {
  const GuestResult made =
      guest_.Run("mkdir -p " + folder_ + " && cp /rig/mode" + mode + "/FLASH.DAT " + folder_ + "/");
  if (made.status != 0) throw RigError("cannot make " + folder_ + " in the guest: " + made.out);
}

GuestResult GuestRun::Cli(const std::string& args) {
  return guest_.Run("cd " + folder_ + " && tarnock-cli " + args + " 2>&1");
}

void GuestRun::Start(const std::string& args) {
  const GuestResult started =
      guest_.Run("cd " + folder_ + " && (tarnock-cli " + args +
                 " & echo $! >pid; wait $!; echo $? >rc; cat /proc/uptime >end) >out 2>&1 &");
  if (started.status != 0) throw RigError("cannot start tarnock-cli: " + started.out);
}

bool GuestRun::WaitForOutput(const std::string& text, std::chrono::seconds timeout) {
  return guest_
             .Run("cd " + folder_ + " && " + Deadline(timeout) + "until grep -qF '" + text +
                      "' out; do [ -e rc ] && exit 1; " + kPastDeadline + "usleep 20000; done",
                  timeout)
             .status == 0;
}

void GuestRun::Signal(const std::string& signal) {
  const GuestResult sent = guest_.Run("kill -" + signal + " $(cat " + folder_ + "/pid)");
  if (sent.status != 0) throw RigError("cannot send " + signal + ": " + sent.out);
}

GuestResult GuestRun::Finish(std::chrono::seconds timeout) {
  return guest_.Run("cd " + folder_ + " && " + Deadline(timeout) + "until [ -e rc ]; do " +
                        kPastDeadline + "usleep 10000; done; cat out; exit $(cat rc)",
                    timeout);
}

double GuestRun::SecondsFromDisconnectToEnd(int n) {
  const GuestResult times =
      guest_.Run("dmesg | sed -n 's/^\\[ *\\([0-9.]*\\)\\].*now disconnected from ttyUSB" +
                 std::to_string(n) + "$/\\1/p' | tail -n 1; cut -d ' ' -f 1 " + folder_ + "/end");
  std::istringstream in(times.out);
  double disconnected = -1, ended = -1;
  in >> disconnected >> ended;
  if (disconnected < 0 || ended < 0) {
    throw RigError("no time of the disconnect or of the run's end: " + times.out);
  }
  return ended - disconnected;
}

void GuestRun::Kill() {
  guest_.Run("cd " + folder_ + " 2>/dev/null && [ -e pid ] && [ ! -e rc ] && kill -9 $(cat pid)");
}

}  // namespace tarnock::test
