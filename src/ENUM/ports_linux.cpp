// Port discovery on Linux: the kernel's tty class in sysfs and the simulator's announce folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "ENUM/sysfs_ports.h"
#include "common/translate.h"
#include "fSyncSer32/comm_posix.h"

namespace tarnock {
namespace {

namespace fs = std::filesystem;

// The serial core's "type" of a port that has no UART behind it.
constexpr const char* kPortTypeUnknown = "0";

// The buses whose serial ports are part of the machine rather than of a card or a plugged-in
// device.
constexpr std::string_view kBuiltInBuses[] = {"platform", "pnp", "acpi", "amba"};
constexpr std::string_view kSerialCoreBus = "serial-base";

// What separates a simulator's serial number from the rest of its link's name.
constexpr char kAnnouncedSerialMark = '@';

// The character-device majors of Unix98 pseudo-terminal slaves (/dev/pts/N).
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

// The first line of a sysfs attribute; empty when it cannot be read.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The file in which an FTDI-class driver shows the latency timer of the tty `name`'s adapter.
fs::path LatencyTimerFile(const fs::path& sysfsRoot, const std::string& name) {
  return sysfsRoot / "class" / "tty" / name / "device" / "latency_timer";
}

std::string LinkName(const fs::path& link) {
  std::error_code error;
  return fs::read_symlink(link, error).filename().string();
}

struct Driver {
  std::string name;  // e.g. ftdi_sio, cdc_acm, serial8250
  std::string bus;   // the bus of the device it serves, e.g. usb-serial, platform, pci
};

// The driver that serves the port's device. Since kernel 6.3 the serial core puts devices of
// its own between a UART and its tty; the driver that tells what the port is sits above them.
Driver FindDriver(fs::path dir, const fs::path& root) {
  for (; dir != root && dir.has_relative_path(); dir = dir.parent_path()) {
    const std::string bus = LinkName(dir / "subsystem");
    if (bus != kSerialCoreBus) return {LinkName(dir / "driver"), bus};
  }
  return {};
}

// The USB device that carries the port `dir` (the nearest above it, never above `root`): its
// ids, serial number and the path of the interface that leads to the port into `port`, its
// maker and product texts into `texts`. False when there is none.
bool ReadUsbDevice(fs::path dir, const fs::path& root, PortInfo& port, PortTexts& texts) {
  // A USB serial driver numbers the ports of an interface; a CDC ACM port is its interface.
  const std::string portNumber = ReadAttribute(dir / "port_number");
  std::string below;  // the folder last passed on the way up: at the device, its interface
  for (; dir != root && dir.has_relative_path(); dir = dir.parent_path()) {
    const std::string vendor = ReadAttribute(dir / "idVendor");
    const std::string product = ReadAttribute(dir / "idProduct");
    if (vendor.empty() || product.empty()) {
      below = dir.filename().string();
      continue;
    }
    port.UsbId = vendor + ":" + product;
    port.SerialNumber = ReadAttribute(dir / "serial");
    port.UsbPath =
        below.rfind(dir.filename().string() + ":", 0) == 0 ? below : dir.filename().string();
    if (!portNumber.empty()) port.UsbPath += "-port" + portNumber;
    texts.Maker = ReadAttribute(dir / "manufacturer");
    texts.Product = ReadAttribute(dir / "product");
    return true;
  }
  return false;
}

// What the port behind `device` is: a USB device by its own texts, else a port of its bus; and
// the driver that serves it. Nothing when the device cannot be resolved.
void ReadKernelPort(const fs::path& device, const fs::path& root, PortInfo& port,
                    PortTexts& texts) {
  std::error_code error;
  const fs::path dir = fs::canonical(device, error);
  if (error) return;
  const Driver driver = FindDriver(dir, root);
  texts.Driver = driver.name;
  if (ReadUsbDevice(dir, root, port, texts)) {
    port.Kind = PortKind::Usb;
  } else if (std::find(std::begin(kBuiltInBuses), std::end(kBuiltInBuses), driver.bus) !=
             std::end(kBuiltInBuses)) {
    port.Kind = PortKind::BuiltIn;
  } else {
    port.Kind = driver.bus == "pci" ? PortKind::Pci : PortKind::Serial;
  }
}

// Names each port after the link in `byIdDir` that points at it: udev names these links
// after the device's own serial number, so they stay the same when the device is replugged.
void AddByIdLinks(const fs::path& byIdDir, std::vector<PortInfo>& ports) {
  std::error_code error;
  fs::directory_iterator links(byIdDir, error);
  if (error) return;
  for (; links != fs::directory_iterator(); links.increment(error)) {
    const fs::path target = fs::read_symlink(links->path(), error);
    if (error) continue;
    for (PortInfo& port : ports) {
      if (port.Name == target.filename().string()) port.ById = links->path().string();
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
    PortInfo port;
    port.Name = name;
    PortTexts texts;
    if (rfcomm) {
      port.Kind = PortKind::Bluetooth;
    } else {
      ReadKernelPort(device, root, port, texts);
    }
    port.Description = DescribePort(port, texts);
    port.LatencyTimerMs = SysfsLatencyTimer(sysfsRoot, name);
    ports.push_back(std::move(port));
  }
  return true;
}

// Why the entry `name` of the open announce folder `dir` is no port to list; empty when it is
// one: a link of this user's that points at a pseudo-terminal slave.
std::string WhyNotAnnounced(int dir, const char* name) {
  struct stat st {};
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::strerror(errno);
  if (!S_ISLNK(st.st_mode)) return "it is not a symbolic link";
  if (st.st_uid != geteuid()) {
    return "the link is owned by another user (uid " + std::to_string(st.st_uid) + ")";
  }
  // A link whose target is gone belongs to a simulator that ended without tidying up.
  if (fstatat(dir, name, &st, 0) != 0) {
    return errno == ENOENT ? "it points at nothing" : std::strerror(errno);
  }
  const unsigned devMajor = major(st.st_rdev);
  if (!S_ISCHR(st.st_mode) || devMajor < kPtySlaveMajorFirst || devMajor > kPtySlaveMajorLast) {
    return "it does not point at a pseudo-terminal";
  }
  return {};
}

// The links a running simulator left in its announce folder: false when there is no folder or
// it is not the user's own. Entries are checked relative to the folder as opened, so a folder
// put in its place meanwhile does not count.
bool ListAnnouncedPorts(const fs::path& announceDir, std::vector<PortInfo>& ports,
                        std::vector<std::string>& notes) {
  std::string why;
  const int fd = OpenAnnounceDir(announceDir, why);
  if (fd < 0) {
    // No folder is the usual case: no simulator has run.
    if (errno != ENOENT) notes.push_back("ignored folder " + announceDir.string() + ": " + why);
    return false;
  }
  DIR* entries = fdopendir(fd);
  if (entries == nullptr) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = (announceDir / name).string();
    why = WhyNotAnnounced(fd, entry->d_name);
    if (why.empty()) {
      PortInfo& port = ports.emplace_back();
      port.Name = path;
      port.Kind = PortKind::Simulator;
      if (const size_t mark = name.find(kAnnouncedSerialMark); mark != std::string::npos) {
        port.SerialNumber = name.substr(mark + 1);
      }
      port.Description = DescribePort(port, {});
    } else {
      notes.push_back("ignored " + path + ": " + why);
    }
  }
  closedir(entries);
  return true;
}

class SysfsPortSource final : public PortSource {
 public:
  SysfsPortSource(fs::path sysfsRoot, fs::path announceDir, fs::path devRoot)
      : sysfsRoot_(std::move(sysfsRoot)),
        announceDir_(std::move(announceDir)),
        devRoot_(std::move(devRoot)) {}

  std::optional<std::vector<PortInfo>> ListPorts() override {
    std::vector<PortInfo> ports;
    notes_.clear();
    const bool kernel = ListKernelPorts(sysfsRoot_, ports);
    AddByIdLinks(devRoot_ / "serial" / "by-id", ports);
    const bool announced = ListAnnouncedPorts(announceDir_, ports, notes_);
    if (!kernel && !announced) return std::nullopt;
    return ports;
  }

  std::vector<std::string> Notes() const override { return notes_; }

 private:
  fs::path sysfsRoot_;
  fs::path announceDir_;
  fs::path devRoot_;
  std::vector<std::string> notes_;
};

}  // namespace

std::unique_ptr<PortSource> MakeSysfsPortSource(fs::path sysfsRoot, fs::path announceDir,
                                                fs::path devRoot) {
  return std::make_unique<SysfsPortSource>(std::move(sysfsRoot), std::move(announceDir),
                                           std::move(devRoot));
}

std::unique_ptr<PortSource> MakeSystemPortSource() {
  return MakeSysfsPortSource("/sys", SimulatorAnnounceDir());
}

std::string AnnounceLinkName(const std::string& slavePath, const std::string& serialNumber) {
  std::string name = "devsim-pts" + fs::path(slavePath).filename().string();
  if (!serialNumber.empty()) name += kAnnouncedSerialMark + serialNumber;
  return name;
}

uint32_t SysfsLatencyTimer(const fs::path& sysfsRoot, const std::string& name) {
  std::ifstream in(LatencyTimerFile(sysfsRoot, name));
  std::string text;
  uint32_t ms = 0;
  if (!std::getline(in, text)) return 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  return ec == std::errc() && end == text.data() + text.size() ? ms : 0;
}

LatencyLookup SysfsLatencyLookup(fs::path sysfsRoot) {
  return [sysfsRoot = std::move(sysfsRoot)](const std::string& devicePath) {
    // The tty's name in sysfs is the name of the device the path resolves to.
    std::error_code error;
    const std::string name = fs::canonical(devicePath, error).filename().string();
    return AdapterLatency{
        SysfsLatencyTimer(sysfsRoot, name),
        Format("write 1 to %s as root, or have a udev rule do it when it is plugged in",
               {LatencyTimerFile(sysfsRoot, name).string()})};
  };
}

LatencyLookup SystemLatencyLookup() { return SysfsLatencyLookup("/sys"); }

namespace {

// The character device `name` leads to, links followed; false when it leads to none.
bool StatDevice(const std::string& name, struct stat& st) {
  return ::stat(PosixDevicePath(name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string IdentityOf(const struct stat& st) {
  return "char device " + std::to_string(major(st.st_rdev)) + ":" +
         std::to_string(minor(st.st_rdev));
}

}  // namespace

std::string PortIdentity(const std::string& name) {
  struct stat st {};
  return StatDevice(name, st) ? IdentityOf(st) : std::string();
}

std::string PortAppearance(const std::string& name) {
  struct stat st {};
  return StatDevice(name, st) ? IdentityOf(st) + ", node " + std::to_string(st.st_ino)
                              : std::string();
}

std::vector<std::string> PortFolders() {
  return {"/dev", "/dev/serial/by-id", SimulatorAnnounceDir()};
}

int OpenAnnounceDir(const fs::path& dir, std::string& why) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    // Both a link and a non-folder fail with ENOTDIR; the text tells them apart.
    if (error == ENOTDIR && lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      why = "it is a symbolic link";
    } else {
      why = error == ENOTDIR ? "it is not a folder" : std::strerror(error);
    }
    errno = error;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (st.st_uid != geteuid()) {
    why = "it is owned by another user (uid " + std::to_string(st.st_uid) + ")";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = std::string("others can write to it (mode ") + mode + ")";
  } else {
    return fd;
  }
  ::close(fd);
  errno = EPERM;
  return -1;
}

std::string DefaultAnnounceDir() { return "/tmp/tarnock-devsim-" + std::to_string(::getuid()); }

}  // namespace tarnock
