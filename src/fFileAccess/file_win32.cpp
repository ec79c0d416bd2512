// The line file's file calls on Windows: kernel32 handles, which are binary and 64-bit
// positioned by nature.
#include <windows.h>

#include "fFileAccess/file_api.h"

namespace tarnock::file {
namespace {

HANDLE ToHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

Handle OpenExclusive(const std::string& name, Access access) {
  const DWORD rights = access == Access::kRead    ? GENERIC_READ
                       : access == Access::kWrite ? GENERIC_WRITE
                                                  : GENERIC_READ | GENERIC_WRITE;
  const DWORD disposition = access == Access::kReadWriteCreate ? OPEN_ALWAYS : OPEN_EXISTING;
  // Share mode 0: no other opener, reader or writer, gets the file while we hold it.
  const HANDLE h =
      ::CreateFileA(name.c_str(), rights, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) return reinterpret_cast<Handle>(h);
  return ::GetLastError() == ERROR_SHARING_VIOLATION ? kHeld : kNoFile;
}

bool Truncate(Handle h) { return Seek(h, 0) == 0 && ::SetEndOfFile(ToHandle(h)); }

int64_t Seek(Handle h, int64_t offset, bool fromEnd) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(ToHandle(h), distance, &position, fromEnd ? FILE_END : FILE_BEGIN)) {
    return -1;
  }
  return position.QuadPart;
}

int64_t Read(Handle h, void* buffer, size_t size) {
  DWORD got = 0;
  if (!::ReadFile(ToHandle(h), buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
  return got;
}

int64_t Write(Handle h, const void* data, size_t size) {
  DWORD written = 0;
  if (!::WriteFile(ToHandle(h), data, static_cast<DWORD>(size), &written, nullptr)) return -1;
  return written;
}

void Close(Handle h) { ::CloseHandle(ToHandle(h)); }

}  // namespace tarnock::file
