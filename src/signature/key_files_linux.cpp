#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/translate.h"
#include "signature/key_files.h"

namespace tarnock::key_files {

namespace {

// A key file is a line of comment and a line of base64; anything much larger is no key.
constexpr off_t kMaxKeyFileBytes = 4096;

// Why a file or folder with `st` must not be trusted, empty when it may: only the user and
// root may be able to change it.
std::string OthersCanWrite(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    return Format("it is owned by another user (uid %s)", {std::to_string(st.st_uid)});
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Format("others can write to it (mode %s)", {mode});
  }
  return {};
}

}  // namespace

std::vector<std::string> Folders() {
  std::vector<std::string> folders{"/etc/tarnock/trusted-keys"};
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    folders.push_back(std::string(config) + "/tarnock/trusted-keys");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(std::string(home) + "/.config/tarnock/trusted-keys");
  }
  return folders;
}

std::string FoldersText() {
  return "/etc/tarnock/trusted-keys\n"
         "$XDG_CONFIG_HOME/tarnock/trusted-keys (else ~/.config/tarnock/trusted-keys)";
}

bool FolderUsable(const std::string& folder, std::string& why) {
  why.clear();
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = N_("it is not a folder");
    return false;
  }
  why = OthersCanWrite(st);
  return why.empty();
}

bool ReadKeyFile(const std::string& path, std::string& text, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // The checks look at the file that was opened, not at whatever the name leads to later.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = N_("it is not a regular file");
  } else if (st.st_size > kMaxKeyFileBytes) {
    why = N_("it is too large to be a public key");
  } else {
    why = OthersCanWrite(st);
  }
  if (why.empty()) {
    text.assign(static_cast<size_t>(st.st_size), '\0');
    const ssize_t n = read(fd, text.data(), text.size());
    if (n < 0)
      why = std::strerror(errno);
    else
      text.resize(static_cast<size_t>(n));
  }
  close(fd);
  return why.empty();
}

}  // namespace tarnock::key_files
