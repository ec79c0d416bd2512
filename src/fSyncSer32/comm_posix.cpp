// The comm API on POSIX terminals (termios), as Linux provides it.
#include "fSyncSer32/comm_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "fSyncSer32/port_holders.h"

namespace tarnock {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPortGone = "the port has gone away (hang-up)";

struct BaudSpeed {
  uint32_t baud;
  speed_t speed;
};

constexpr BaudSpeed kBaudSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

constexpr tcflag_t kByteSizes[] = {CS5, CS6, CS7, CS8};  // for 5..8 data bits

// Parity as CommState numbers it: none, odd, even, mark, space.
constexpr tcflag_t kParityBits[] = {0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR,
                                    PARENB | CMSPAR};

// What termios cannot hold, kept per open handle.
struct PortRecord {
  // The last RTS control set; termios knows only whether the handshake is on.
  uint32_t rtsControl = dcb::RTS_CONTROL_ENABLE;
  CommTimeouts timeouts;
  // Our UUCP lock file of the port, removed when the handle closes.
  std::unique_ptr<UucpLock> lock;
  // The driver's flags before the request for low latency, put back on close.
  std::optional<int> driverFlags;
  AdapterLatency latency;
};

uint32_t RtsControlOf(uint32_t flags) {
  return (flags & dcb::fRtsControlMask) >> dcb::fRtsControlShift;
}

// Milliseconds left until `deadline`, rounded up so a wait never ends early; 0 when past.
int MsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

class SystemSerialDriverFlags final : public SerialDriverFlags {
 public:
  bool Get(int fd, int& flags) override {
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return false;
    flags = info.flags;
    return true;
  }
  bool Set(int fd, int flags) override {
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return false;
    info.flags = flags;
    return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
  }
};

static_assert(kLowLatencyFlag == ASYNC_LOW_LATENCY);

class PosixCommApi final : public CommApi {
 public:
  PosixCommApi(std::unique_ptr<SerialDriverFlags> driver, LatencyLookup latency)
      : driver_(std::move(driver)), latency_(std::move(latency)) {}

  std::string DevicePath(const std::string& port) override { return PosixDevicePath(port); }

  CommHandle CreateFile(const std::string& devicePath) override {
    // Non-blocking so that no open or read can hang on carrier or a vanished device; waits
    // are made with poll() against the handle's time-outs.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EACCES) {
        RecordOpenDenied(devicePath);
      } else if (error == EBUSY) {
        RecordInUse(devicePath);
      } else {
        Record(error);
      }
      return kInvalidCommHandle;
    }
    // The advisory lock holds against every opener that takes it, root included; TIOCEXCL
    // also keeps out the (non-root) openers that do not. Devices that are no terminal refuse
    // TIOCEXCL and fail later when their state is read.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) {
        RecordInUse(devicePath);
      } else {
        Record(error);
      }
      return kInvalidCommHandle;
    }
    ::ioctl(fd, TIOCEXCL);
    // Programs that open the port without locking it would still share the line: a live
    // UUCP lock or another process with the device open refuses the port.
    PortRecord record;
    record.lock = std::make_unique<UucpLock>();
    PortHolder lockHolder;
    std::vector<PortHolder> holders;
    std::string ignoredLock;
    if (!record.lock->Acquire(devicePath, lockHolder)) {
      holders.push_back(lockHolder);
    } else {
      holders = FindPortHolders(devicePath, &ignoredLock);
    }
    if (!holders.empty()) {
      record.lock.reset();
      ::close(fd);
      RecordInUse(holders, ignoredLock);
      return kInvalidCommHandle;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0 && (tio.c_cflag & CRTSCTS)) {
      record.rtsControl = dcb::RTS_CONTROL_HANDSHAKE;
    }
    AskLowLatency(fd, devicePath, record);
    ports_[fd] = std::move(record);
    return fd;
  }

  bool SetupComm(CommHandle h, uint32_t, uint32_t) override {
    // The tty layer sizes its own buffers; only the handle is checked.
    return Find(h) != nullptr;
  }

  bool GetCommState(CommHandle h, CommState& state) override {
    PortRecord* record = Find(h);
    if (!record) return false;
    termios tio{};
    if (::tcgetattr(static_cast<int>(h), &tio) != 0) return Record(errno);
    state.BaudRate = 0;
    const speed_t speed = ::cfgetospeed(&tio);
    for (const BaudSpeed& entry : kBaudSpeeds) {
      if (entry.speed == speed) state.BaudRate = entry.baud;
    }
    for (size_t i = 0; i < std::size(kByteSizes); ++i) {
      if ((tio.c_cflag & CSIZE) == kByteSizes[i]) state.ByteSize = static_cast<uint8_t>(5 + i);
    }
    const tcflag_t parityBits = tio.c_cflag & (PARENB | PARODD | CMSPAR);
    state.Parity = 0;
    if (tio.c_cflag & PARENB) {
      for (size_t i = 1; i < std::size(kParityBits); ++i) {
        if (parityBits == kParityBits[i]) state.Parity = static_cast<uint8_t>(i);
      }
    }
    state.StopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
    uint32_t flags = dcb::fBinary;
    if (tio.c_iflag & INPCK) flags |= dcb::fParity;
    if (tio.c_cflag & CRTSCTS) flags |= dcb::fOutxCtsFlow;
    if (tio.c_iflag & IXON) flags |= dcb::fOutX;
    if (tio.c_iflag & IXOFF) flags |= dcb::fInX;
    flags |= record->rtsControl << dcb::fRtsControlShift;
    state.Flags = flags;
    return true;
  }

  bool BuildCommDCB(const std::string& settings, CommState& state) override {
    return ApplyCommSettings(settings, state) || Refuse("settings not understood: " + settings);
  }

  bool SetCommState(CommHandle h, const CommState& state) override {
    PortRecord* record = Find(h);
    if (!record) return false;
    const int fd = static_cast<int>(h);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return Record(errno);
    const BaudSpeed* baud = nullptr;
    for (const BaudSpeed& entry : kBaudSpeeds) {
      if (entry.baud == state.BaudRate) baud = &entry;
    }
    if (!baud) return Refuse("unsupported baud rate " + std::to_string(state.BaudRate));
    if (state.ByteSize < 5 || state.ByteSize > 8) {
      return Refuse("unsupported data bits " + std::to_string(state.ByteSize));
    }
    if (state.Parity >= std::size(kParityBits)) {
      return Refuse("unsupported parity " + std::to_string(state.Parity));
    }
    if (state.StopBits != 0 && state.StopBits != 2) return Refuse("unsupported stop bits");
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | kByteSizes[state.ByteSize - 5] | kParityBits[state.Parity];
    if (state.StopBits == 2) tio.c_cflag |= CSTOPB;
    if (state.Flags & dcb::fOutxCtsFlow) tio.c_cflag |= CRTSCTS;
    if (state.Flags & dcb::fParity) tio.c_iflag |= INPCK;
    if (state.Flags & dcb::fOutX) tio.c_iflag |= IXON;
    if (state.Flags & dcb::fInX) tio.c_iflag |= IXOFF;
    // Reads never block in the driver: poll() alone decides how long a read waits.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, baud->speed) != 0 || ::cfsetospeed(&tio, baud->speed) != 0) {
      return Record(errno);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return Record(errno);
    // Disable and enable drive RTS directly; with the handshake the driver drives it, and
    // toggle has no equivalent here, so the line is left as it is.
    const uint32_t rts = RtsControlOf(state.Flags);
    int rtsBit = TIOCM_RTS;
    const unsigned long request = rts == dcb::RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS;
    if (rts <= dcb::RTS_CONTROL_ENABLE && ::ioctl(fd, request, &rtsBit) != 0) {
      // Pseudo-terminals have no modem lines; that is no reason to fail.
      if (errno != ENOTTY && errno != EINVAL) return Record(errno);
    }
    record->rtsControl = rts;
    return true;
  }

  bool SetCommTimeouts(CommHandle h, const CommTimeouts& timeouts) override {
    PortRecord* record = Find(h);
    if (!record) return false;
    record->timeouts = timeouts;
    return true;
  }

  bool PurgeComm(CommHandle h, uint32_t flags) override {
    if (!Find(h)) return false;
    const bool rx = flags & PURGE_RXCLEAR;
    const bool tx = flags & PURGE_TXCLEAR;
    if (!rx && !tx) return true;
    const int queue = rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH;
    if (::tcflush(static_cast<int>(h), queue) != 0) return Record(errno);
    return true;
  }

  bool ReadFile(CommHandle h, void* buffer, uint32_t size, uint32_t& got) override {
    got = 0;
    lost_ = false;
    PortRecord* record = Find(h);
    if (!record) return false;
    if (size == 0) return true;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(record->timeouts.ReadTotalTimeoutConstant);
    // With VMIN=0 a read of an idle line gives 0 just like a hung-up one, so read only
    // what poll() has announced; then 0 bytes means the port is gone.
    for (;;) {
      pollfd pfd{static_cast<int>(h), POLLIN, 0};
      const int ready = ::poll(&pfd, 1, MsUntil(deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Record(errno);
      }
      if (ready == 0) return true;
      if (pfd.revents & POLLIN) {
        const ssize_t n = ::read(static_cast<int>(h), buffer, size);
        if (n > 0) {
          got = static_cast<uint32_t>(n);
          return true;
        }
        if (n == 0) return Lose(kPortGone);
        if (errno != EAGAIN && errno != EINTR) return RecordIo(errno);
        if (MsUntil(deadline) == 0) return true;
        continue;
      }
      return Lose(kPortGone);  // POLLHUP, POLLERR or POLLNVAL without data
    }
  }

  bool WriteFile(CommHandle h, const void* data, uint32_t size, uint32_t& written) override {
    written = 0;
    lost_ = false;
    PortRecord* record = Find(h);
    if (!record) return false;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(record->timeouts.WriteTotalTimeoutConstant);
    const char* bytes = static_cast<const char*>(data);
    while (written < size) {
      const ssize_t n = ::write(static_cast<int>(h), bytes + written, size - written);
      if (n > 0) {
        written += static_cast<uint32_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return RecordIo(errno);
      // The driver's queue is full: wait for room until the time-out, then report the
      // short count.
      pollfd pfd{static_cast<int>(h), POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, MsUntil(deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Record(errno);
      }
      if (ready == 0) return true;
      if (!(pfd.revents & POLLOUT)) return Lose(kPortGone);
    }
    return true;
  }

  bool CloseHandle(CommHandle h) override {
    if (!Find(h)) return false;
    const int fd = static_cast<int>(h);
    PortRecord record = std::move(ports_.extract(fd).mapped());
    // Whether the driver takes its old flags back or not, the port closes.
    if (record.driverFlags) driver_->Set(fd, *record.driverFlags);
    ::ioctl(fd, TIOCNXCL);  // the closing opener leaves the terminal shareable again
    // The lock file goes while the device is still held: once it is closed, the system may give
    // its name to another device at once (the lowest free pseudo-terminal number, a replugged
    // adapter's ttyUSB name), whose opener must not find this process's lock on it.
    record.lock.reset();
    if (::close(fd) != 0) return Record(errno);
    return true;
  }

  bool ClearCommError(CommHandle h) override {
    lost_ = false;
    if (!Find(h)) return false;
    // Hang-up and error are reported whatever was asked for: a removed adapter and a
    // pseudo-terminal whose master has closed both show them at once.
    pollfd pfd{static_cast<int>(h), 0, 0};
    const int ready = ::poll(&pfd, 1, 0);
    if (ready < 0) return errno == EINTR || Record(errno);
    if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) return Lose(kPortGone);
    return true;
  }

  std::string LastErrorText() override { return lastError_; }
  bool LastFailureLostPort() override { return lost_; }

  AdapterLatency LatencyTimer(CommHandle h) override {
    const PortRecord* record = Find(h);
    return record ? record->latency : AdapterLatency{};
  }

 private:
  // A USB serial adapter holds a short reply for its latency timer (16 ms by default), and a run
  // makes one exchange per frame: ask the driver to pass bytes on at once while the port is
  // open. Pseudo-terminals and drivers without the flag go on as they are; the timer that
  // then stays in force is kept for LatencyTimer.
  void AskLowLatency(int fd, const std::string& devicePath, PortRecord& record) {
    int flags = 0;
    if (driver_->Get(fd, flags) && !(flags & kLowLatencyFlag) &&
        driver_->Set(fd, flags | kLowLatencyFlag)) {
      record.driverFlags = flags;
    }
    record.latency = latency_(devicePath);
  }

  // Keeps the reason of `error` for LastErrorText; returns false for the failing call.
  bool Record(int error) {
    lastError_ = std::generic_category().message(error);
    return false;
  }

  bool Refuse(const std::string& reason) {
    lastError_ = reason;
    return false;
  }

  // A failure that means the device is gone for good.
  bool Lose(const std::string& reason) {
    lost_ = true;
    return Refuse(reason);
  }

  // Record for a failed read or write: a hung-up or removed device fails with EIO, ENXIO or
  // ENODEV.
  bool RecordIo(int error) {
    lost_ = error == EIO || error == ENXIO || error == ENODEV;
    return Record(error);
  }

  // Why the port cannot be had: the processes that hold it, and a file that was passed over
  // at the lock file's name, where there is one.
  void RecordInUse(const std::vector<PortHolder>& holders, const std::string& ignoredLock) {
    lastError_ = PortInUseText(holders) + (ignoredLock.empty() ? "" : "; " + ignoredLock);
  }

  void RecordInUse(const std::string& devicePath) {
    std::string ignoredLock;
    const std::vector<PortHolder> holders = FindPortHolders(devicePath, &ignoredLock);
    RecordInUse(holders, ignoredLock);
  }

  void RecordOpenDenied(const std::string& devicePath) {
    lastError_ = "permission denied";
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) == 0) {
      lastError_ += "; the port belongs to group " + GroupName(info.st_gid);
    }
  }

  // The record of an open handle; nullptr (and EBADF as the reason) for any other value.
  PortRecord* Find(CommHandle h) {
    const auto it = h >= 0 && h <= INT_MAX ? ports_.find(static_cast<int>(h)) : ports_.end();
    if (it == ports_.end()) {
      Record(EBADF);
      return nullptr;
    }
    return &it->second;
  }

  std::unique_ptr<SerialDriverFlags> driver_;
  LatencyLookup latency_;
  std::map<int, PortRecord> ports_;
  std::string lastError_;
  bool lost_ = false;
};

}  // namespace

std::string PosixDevicePath(const std::string& port) {
  return port.find('/') == std::string::npos ? "/dev/" + port : port;
}

std::unique_ptr<SerialDriverFlags> MakeSystemSerialDriverFlags() {
  return std::make_unique<SystemSerialDriverFlags>();
}

std::unique_ptr<CommApi> MakePosixCommApi(std::unique_ptr<SerialDriverFlags> driver,
                                          LatencyLookup latency) {
  return std::make_unique<PosixCommApi>(std::move(driver), std::move(latency));
}

std::unique_ptr<CommApi> MakeNativeCommApi(LatencyLookup latency) {
  return MakePosixCommApi(MakeSystemSerialDriverFlags(), std::move(latency));
}

}  // namespace tarnock
