/*
 * Follows a growing capture file, keeping the descriptor open so that each call reads on where the
 * last one stopped.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devsim/chip_capture.h"

namespace tarnock::devsim {

CaptureFile::CaptureFile(std::string path) : path_(std::move(path)) {}

CaptureFile::~CaptureFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool CaptureFile::Update() {
  bool anew = false;
  struct stat now {};
  // Another inode at the same path means a new file, whose own header needs a fresh parser.
  if (::stat(path_.c_str(), &now) == 0 && (fd_ < 0 || now.st_ino != inode_)) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // The first file opened replaces nothing, so it does not count as anew.
      anew = fd_ >= 0;
      if (fd_ >= 0) ::close(fd_);
      fd_ = fd;
      inode_ = now.st_ino;
      chip_ = ChipCapture();
    }
  }
  if (fd_ < 0) return false;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd_, chunk, sizeof chunk)) > 0;) {
    chip_.Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
  return anew;
}

}  // namespace tarnock::devsim
