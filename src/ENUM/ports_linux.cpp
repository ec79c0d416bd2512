// Port discovery on Linux: the kernel's tty class in sysfs and the simulator's announce folder.
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "ENUM/sysfs_ports.h"

namespace tarnock {
namespace {

namespace fs = std::filesystem;

// The serial core's "type" of a port that has no UART behind it.
constexpr const char* kPortTypeUnknown = "0";

// The first line of a sysfs attribute; empty when it cannot be read.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Walks up from the port's device to the USB device that carries it, if any; never above
// `root`.
void AddUsbDetails(const fs::path& device, const fs::path& root, PortInfo& port) {
  std::error_code error;
  fs::path dir = fs::canonical(device, error);
  if (error) return;
  for (; dir != root && dir.has_relative_path(); dir = dir.parent_path()) {
    const std::string vendor = ReadAttribute(dir / "idVendor");
    const std::string product = ReadAttribute(dir / "idProduct");
    if (!vendor.empty() && !product.empty()) {
      port.UsbId = vendor + ":" + product;
      port.Product = ReadAttribute(dir / "product");
      return;
    }
  }
}

// Every serial port the kernel registered: false when the tty class cannot be read.
bool ListKernelPorts(const fs::path& sysfsRoot, std::vector<PortInfo>& ports) {
  std::error_code error;
  fs::directory_iterator entries(sysfsRoot / "class" / "tty", error);
  if (error) return false;
  const fs::path root = fs::weakly_canonical(sysfsRoot, error);
  // Advanced with an error code: an entry that vanishes while listed must not throw.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    const std::string name = entry.path().filename().string();
    const fs::path device = entry.path() / "device";
    // Bluetooth RFCOMM bindings are serial ports without a device of their own.
    const bool rfcomm = name.rfind("rfcomm", 0) == 0;
    if (!rfcomm && !fs::exists(device, error)) continue;  // consoles, ptys, virtual terminals
    if (ReadAttribute(entry.path() / "type") == kPortTypeUnknown) continue;
    PortInfo port{name, "", ""};
    if (!rfcomm) AddUsbDetails(device, root, port);
    ports.push_back(std::move(port));
  }
  return true;
}

// The links a running simulator left in its announce folder: false when there is no folder.
bool ListAnnouncedPorts(const fs::path& announceDir, std::vector<PortInfo>& ports) {
  std::error_code error;
  fs::directory_iterator entries(announceDir, error);
  if (error) return false;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    // A link whose target is gone belongs to a simulator that ended without tidying up.
    if (entry.is_symlink(error) && fs::exists(entry.path(), error)) {
      ports.push_back({entry.path().string(), "", ""});
    }
  }
  return true;
}

class SysfsPortSource final : public PortSource {
 public:
  SysfsPortSource(fs::path sysfsRoot, fs::path announceDir)
      : sysfsRoot_(std::move(sysfsRoot)), announceDir_(std::move(announceDir)) {}

  std::optional<std::vector<PortInfo>> ListPorts() override {
    std::vector<PortInfo> ports;
    const bool kernel = ListKernelPorts(sysfsRoot_, ports);
    const bool announced = ListAnnouncedPorts(announceDir_, ports);
    if (!kernel && !announced) return std::nullopt;
    return ports;
  }

 private:
  fs::path sysfsRoot_;
  fs::path announceDir_;
};

}  // namespace

std::unique_ptr<PortSource> MakeSysfsPortSource(fs::path sysfsRoot, fs::path announceDir) {
  return std::make_unique<SysfsPortSource>(std::move(sysfsRoot), std::move(announceDir));
}

std::unique_ptr<PortSource> MakeSystemPortSource() {
  return MakeSysfsPortSource("/sys", SimulatorAnnounceDir());
}

std::string DefaultAnnounceDir() { return "/tmp/tarnock-devsim-" + std::to_string(::getuid()); }

}  // namespace tarnock
