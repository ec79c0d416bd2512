// Holders of a serial port on Linux: the processes with the device open, from /proc, and the
// UUCP lock files in /run/lock.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fSyncSer32/port_holders.h"

namespace tarnock {
namespace {

constexpr const char* kLockDir = "/run/lock";
constexpr const char* kProcDir = "/proc";
constexpr const char* kTtyDrivers = "/proc/tty/drivers";
constexpr const char* kLockFileFormat = "%10d\n";  // ten ASCII characters and a newline
constexpr size_t kLockFileSize = 11;
// The largest file taken for a lock file; some programs add their name and user to the pid.
constexpr size_t kMaxLockFileSize = 128;
// The start time's place among the fields of /proc/<pid>/stat that follow the name.
constexpr int kStartTimeField = 20;
// What a file's time and a process's start time may be off by, between them: the clock
// ticks a start is counted in, the coarse clock of file times, and the system clock's small
// adjustments.
constexpr double kClockSlackS = 1.0;

// The names in `dir`, without "." and ".."; empty when it cannot be read (a process that
// ended, a folder of another user's process).
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return names;
  while (const dirent* entry = ::readdir(handle)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(handle);
  return names;
}

std::string ProgramName(int pid) {
  std::ifstream in(std::string(kProcDir) + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool Alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// LCK.. followed by the device's own name, links resolved, as other programs name it.
std::string LockPath(const std::string& devicePath) {
  std::error_code error;
  std::filesystem::path device = std::filesystem::canonical(devicePath, error);
  if (error) device = devicePath;
  return std::string(kLockDir) + "/LCK.." + device.filename().string();
}

// What stands at a lock file's name.
struct LockFile {
  int owner = 0;        // the pid it names; 0 when there is no lock file or it names none
  std::string ignored;  // why what stands there is no lock file; empty when it is one or absent
  timespec written{};   // when it was last written
};

// The clock ticks (USER_HZ) in which /proc gives a process's start.
long TicksPerSecond() {
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  return ticks;
}

// When the process `pid` started, in seconds on the clock since boot that /proc counts it by
// (CLOCK_BOOTTIME); a negative value when it cannot be told.
double ProcessStart(int pid) {
  std::ifstream in(std::string(kProcDir) + "/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The fields after the name, which may hold blanks and parentheses itself: state first,
  // the start time twentieth.
  const size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string field;
  for (int i = 0; i < kStartTimeField; ++i) fields >> field;
  char* end = nullptr;
  const unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
  if (!fields || end == field.c_str() || *end != '\0') return -1;
  return static_cast<double>(ticks) / static_cast<double>(TicksPerSecond());
}

// `time` on the system clock, as seconds on the clock since boot.
double SinceBoot(const timespec& time) {
  timespec real{}, boot{};
  ::clock_gettime(CLOCK_REALTIME, &real);
  ::clock_gettime(CLOCK_BOOTTIME, &boot);
  const auto seconds = [](const timespec& t) { return t.tv_sec + t.tv_nsec / 1e9; };
  return seconds(time) - (seconds(real) - seconds(boot));
}

// Whether the process that `lock` names holds it: it is alive, and did not start after the lock
// file was written. Process ids come round (pid_max may be as low as 32768), so a lock file
// left by a killed program may name a process started since, which cannot be its owner.
bool Holds(const LockFile& lock) {
  if (!Alive(lock.owner)) return false;
  const double started = ProcessStart(lock.owner);
  return started < 0 || SinceBoot(lock.written) + kClockSlackS >= started;
}

// Why a file of this kind and size is no lock file; empty when it can be one.
std::string WhyNoLockFile(const struct stat& file) {
  if (S_ISLNK(file.st_mode)) return "it is a symbolic link";
  if (S_ISFIFO(file.st_mode)) return "it is a named pipe";
  if (S_ISDIR(file.st_mode)) return "it is a folder";
  if (S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode)) return "it is a device";
  if (!S_ISREG(file.st_mode)) return "it is no regular file";
  if (file.st_size > static_cast<off_t>(kMaxLockFileSize)) {
    return "it holds " + std::to_string(file.st_size) + " bytes, more than a lock file's " +
           std::to_string(kMaxLockFileSize);
  }
  return {};
}

// The lock file at `path`, looked at before it is opened (so that no device is opened and no
// link followed) and again as opened (O_NOFOLLOW, and O_NONBLOCK so that a named pipe put in
// its place meanwhile cannot block). Its pid: ASCII as written today, or the four binary
// bytes of old programs.
LockFile ReadLock(const std::string& path) {
  LockFile lock;
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno != ENOENT) lock.ignored = std::strerror(errno);
    return lock;
  }
  lock.ignored = WhyNoLockFile(named);
  if (!lock.ignored.empty()) return lock;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    lock.ignored = errno == ENOENT ? "" : std::strerror(errno);
    return lock;
  }
  struct stat opened {};
  char text[kMaxLockFileSize + 1] = {};
  ssize_t n = 0;
  if (::fstat(fd, &opened) != 0) {
    lock.ignored = std::strerror(errno);
  } else if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    lock.ignored = "it was replaced while it was read";
  } else {
    lock.ignored = WhyNoLockFile(opened);
    if (lock.ignored.empty()) n = ::read(fd, text, kMaxLockFileSize);
    lock.written = opened.st_mtim;
  }
  ::close(fd);
  if (!lock.ignored.empty()) return lock;
  // Process ids stay below 2^22, so the binary form's last byte is 0, which no text has; its
  // first bytes may well read as digits ("0T" is pid 21552).
  int32_t binary = 0;
  if (n == static_cast<ssize_t>(sizeof binary) && text[sizeof binary - 1] == '\0') {
    std::memcpy(&binary, text, sizeof binary);
    lock.owner = binary;
    return lock;
  }
  const long pid = std::strtol(text, nullptr, 10);
  lock.owner = pid > 0 && pid <= INT32_MAX ? static_cast<int>(pid) : 0;
  return lock;
}

// True when `device` belongs to a terminal driver other than the system's own (/dev/tty,
// the console, ptmx), as /proc/tty/drivers lists them: a serial line or a pseudo-terminal.
// Devices every process holds, such as /dev/null, have no holders worth naming.
bool IsLine(dev_t device) {
  std::ifstream drivers(kTtyDrivers);
  if (!drivers) return true;  // cannot tell: look for holders all the same
  std::string line;
  while (std::getline(drivers, line)) {
    std::istringstream fields(line);
    std::string name, path, minors, type;
    unsigned driverMajor = 0;
    if (!(fields >> name >> path >> driverMajor >> minors >> type)) continue;
    if (type.rfind("system", 0) == 0 || driverMajor != major(device)) continue;
    const unsigned first = static_cast<unsigned>(std::strtoul(minors.c_str(), nullptr, 10));
    const auto dash = minors.find('-');
    const unsigned last =
        dash == std::string::npos
            ? first
            : static_cast<unsigned>(std::strtoul(minors.c_str() + dash + 1, nullptr, 10));
    if (minor(device) >= first && minor(device) <= last) return true;
  }
  return false;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& devicePath, std::string* ignoredLock) {
  std::vector<PortHolder> holders;
  struct stat device {};
  if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode) ||
      !IsLine(device.st_rdev)) {
    return holders;
  }
  const int self = ::getpid();
  for (const std::string& name : Entries(kProcDir)) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::atoi(name.c_str());
    if (pid == self) continue;
    const std::string fdDir = std::string(kProcDir) + "/" + name + "/fd/";
    for (const std::string& fd : Entries(fdDir)) {
      struct stat target {};
      if (::stat((fdDir + fd).c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
          target.st_rdev == device.st_rdev) {
        holders.push_back({pid, ProgramName(pid), ""});
        break;
      }
    }
  }
  const std::string lockPath = LockPath(devicePath);
  const LockFile lock = ReadLock(lockPath);
  if (!lock.ignored.empty() && ignoredLock) {
    *ignoredLock = "ignored lock file " + lockPath + ": " + lock.ignored;
  }
  if (lock.owner != self && Holds(lock)) {
    const auto listed = std::find_if(holders.begin(), holders.end(),
                                     [&](const PortHolder& h) { return h.pid == lock.owner; });
    if (listed != holders.end()) {
      listed->lockFile = lockPath;
    } else {
      holders.push_back({lock.owner, ProgramName(lock.owner), lockPath});
    }
  }
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

bool UucpLock::Acquire(const std::string& devicePath, PortHolder& holder) {
  Release();
  const std::string path = LockPath(devicePath);
  const int self = ::getpid();
  // Written whole under a private name, then linked into place: no reader ever sees a lock
  // file half written.
  std::string temp = std::string(kLockDir) + "/LTMP.XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return true;  // no lock folder to write in: nothing to honour either
  char text[kLockFileSize + 1];
  std::snprintf(text, sizeof text, kLockFileFormat, self);
  const bool written = ::fchmod(fd, 0644) == 0 &&
                       ::write(fd, text, kLockFileSize) == static_cast<ssize_t>(kLockFileSize);
  ::close(fd);
  bool refused = false;
  // A second attempt follows the removal of a stale lock file.
  for (int attempt = 0; written && attempt < 2; ++attempt) {
    if (::link(temp.c_str(), path.c_str()) == 0) {
      path_ = path;
      break;
    }
    if (errno != EEXIST) break;  // a folder without links: locking is skipped
    const LockFile lock = ReadLock(path);
    if (!lock.ignored.empty()) break;  // no lock file, and not ours to remove
    if (lock.owner != self && Holds(lock)) {
      holder = {lock.owner, ProgramName(lock.owner), path};
      refused = true;
      break;
    }
    // Its process is gone, or started after it was written, or it is ours from a process since
    // ended.
    ::unlink(path.c_str());
  }
  ::unlink(temp.c_str());
  return !refused;
}

void UucpLock::Release() {
  if (path_.empty()) return;
  if (ReadLock(path_).owner == ::getpid()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace tarnock
