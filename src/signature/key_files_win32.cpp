/*
 * Finds the Windows folders for trusted keys from the environment, tells whether one is usable,
 * and reads a key file of bounded size, giving a reason for most refusals.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/translate.h"
#include "signature/key_files.h"

namespace tarnock::key_files {

namespace {

constexpr std::uintmax_t kMaxKeyFileBytes = 4096;

}  // namespace

// Who may write the system folder is the administrator's to set (docs/maker.md says how); the
// user's folder is the user's own.
std::vector<std::string> Folders() {
  std::vector<std::string> folders;
  // An unset or empty variable adds no folder, so the list can come back empty.
  if (const char* data = std::getenv("ProgramData"); data && *data) {
    folders.push_back(std::string(data) + "\\Tarnock\\trusted-keys");
  }
  if (const char* roaming = std::getenv("APPDATA"); roaming && *roaming) {
    folders.push_back(std::string(roaming) + "\\Tarnock\\trusted-keys");
  }
  return folders;
}

std::string FoldersText() {
  return "%ProgramData%\\Tarnock\\trusted-keys\n%APPDATA%\\Tarnock\\trusted-keys";
}

bool FolderUsable(const std::string& folder, std::string& why) {
  why.clear();
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  // A status query that fails also ends here, with `why` left empty as for a missing folder.
  if (!std::filesystem::exists(status)) return false;
  if (!std::filesystem::is_directory(status)) {
    why = N_("it is not a folder");
    return false;
  }
  return true;
}

bool ReadKeyFile(const std::string& path, std::string& text, std::string& why) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    why = error ? error.message() : N_("it is not a regular file");
    return false;
  }
  // On an error file_size returns the largest uintmax_t, so an unreadable size is refused here
  // too.
  if (std::filesystem::file_size(path, error) > kMaxKeyFileBytes) {
    why = N_("it is too large to be a public key");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // Inserting no characters sets failbit, so an empty file is refused like one that did not open.
  if (!(bytes << in.rdbuf())) {
    why = N_("it cannot be read");
    return false;
  }
  text = bytes.str();
  return true;
}

}  // namespace tarnock::key_files
