// The line file's file calls on POSIX.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "fFileAccess/file_api.h"

namespace tarnock::file {

Handle OpenExclusive(const std::string& name, Access access) {
  const int flags = access == Access::kRead    ? O_RDONLY
                    : access == Access::kWrite ? O_WRONLY
                                               : O_RDWR | O_CREAT;
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return kNoFile;
  // POSIX opens share by default: an advisory lock makes a second opener of the same file
  // (in this process or another) fail as it would without sharing.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? kHeld : kNoFile;
  }
  return fd;
}

bool Truncate(Handle h) { return ::ftruncate(static_cast<int>(h), 0) == 0; }

int64_t Seek(Handle h, int64_t offset, bool fromEnd) {
  return ::lseek(static_cast<int>(h), static_cast<off_t>(offset), fromEnd ? SEEK_END : SEEK_SET);
}

int64_t Read(Handle h, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(h), buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t Write(Handle h, const void* data, size_t size) {
  ssize_t n;
  do {
    n = ::write(static_cast<int>(h), data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

void Close(Handle h) { ::close(static_cast<int>(h)); }  // also releases the lock

}  // namespace tarnock::file
