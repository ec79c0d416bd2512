// The system's side of the trusted keys: where they are kept, and whether a folder or file
// may be trusted. key_files_linux.cpp and key_files_win32.cpp.
#pragma once

#include <string>
#include <vector>

namespace tarnock::key_files {

// See TrustedKeyFolders.
std::vector<std::string> Folders();
// See TrustedKeyFoldersText.
std::string FoldersText();

// Whether `folder` may hold trusted keys: true, or false with the reason in `why` (a folder
// others can write to). A missing folder is false with `why` empty.
bool FolderUsable(const std::string& folder, std::string& why);

// Reads the key file `path`: true with its text, or false with the reason in `why` (it cannot
// be read, it is no regular file, others can write to it, or it is too large to be a key).
bool ReadKeyFile(const std::string& path, std::string& text, std::string& why);

}  // namespace tarnock::key_files
