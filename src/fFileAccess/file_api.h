// The file seam of the line file: the few operating-system calls it needs. Implementations:
// file_posix.cpp (open with an advisory lock), file_win32.cpp (kernel32 without sharing).
// No platform header may be included here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnock::file {

using Handle = std::intptr_t;
inline constexpr Handle kNoFile = -1;
inline constexpr Handle kHeld = -2;  // another opener holds the file

enum class Access {
  kRead,             // an existing file, for reading
  kWrite,            // an existing file, for writing at its start
  kReadWriteCreate,  // created when missing, nothing truncated
};

// Opens `name` exclusively: until it is closed, every other opener of the file, in this
// process or another, fails. kHeld when another opener holds it; kNoFile on any other
// failure (missing, no access).
Handle OpenExclusive(const std::string& name, Access access);
// Empties the file. False on failure.
bool Truncate(Handle h);
// Moves the file pointer to `offset` from the start (or from the end with `fromEnd`); the
// new position, 64-bit, or -1 on failure.
int64_t Seek(Handle h, int64_t offset, bool fromEnd = false);
// Bytes read at the file pointer: 0 at the end, -1 on failure.
int64_t Read(Handle h, void* buffer, size_t size);
// Bytes written at the file pointer, -1 on failure.
int64_t Write(Handle h, const void* data, size_t size);
// Closes the file and releases it to other openers.
void Close(Handle h);

}  // namespace tarnock::file
