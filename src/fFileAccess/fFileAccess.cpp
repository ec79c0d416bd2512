#include "fFileAccess/fFileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>

namespace {

constexpr int32_t kModeRead = 0;
constexpr int32_t kModeWrite = 1;

// How long an open waits for another holder of the file to let it go, and how often it tries.
constexpr auto kLockWait = std::chrono::milliseconds(300);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// Opens `name` and takes an exclusive advisory lock, so that a second opener of the same
// file (in this process or another) fails as it would without sharing. A holder that lets go
// within kLockWait (a backup, an indexer, a run just closing the file) is waited for; one
// that keeps the file fails the open. -1 on failure.
int OpenExclusive(const std::string& name, int flags) {
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
  return fd;
}

ssize_t ReadRetrying(int fd, void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t WriteRetrying(int fd, const void* data, size_t size) {
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// The text of each code, indexed by code.
constexpr const char* kTexts[] = {
    "Befehl erfolgreich ausgefuehrt.",
    "Dateiinstanz bereits geoeffnet",
    "Konnte Datei nicht erstellen.",
    "Konnte Datei nicht oeffnen.",
    "Fehler beim Positionieren des Lese/Schreibzeigers.",
    "Keine Instanz zum Schliessen vorhanden.",
    "Keine Instanz zum Lesen ge\xf6"
    "ffnet.",
    "Lese/Schreibzeiger hat Dateiende erreicht.",
    "Keine Instanz zum Schreiben ge\xf6"
    "ffnet.",
    "String zu lang f\xfcr Buffer.",
    "Allgeminer Fehler beim Schreiben.",
    "Weniger Daten geschrieben als vorgegeben.",
    "Unbekannter Lese/Schreibmodus \xfc"
    "bergeben.",
};

const char* FileAccessText(uint16_t code) {
  return code < std::size(kTexts) ? kTexts[code] : "Unbekannter Fehler";
}

}  // namespace

TFileAccess::~TFileAccess() {
  if (Opened) CloseFile();
}

uint16_t TFileAccess::CreateFile(const std::string& name) {
  if (Opened) return 1;
  // Truncate only once the lock is held: a file another opener holds must stay untouched.
  const int fd = OpenExclusive(name, O_RDWR | O_CREAT);
  if (fd < 0) return 2;
  const bool emptied = ::ftruncate(fd, 0) == 0;
  ::close(fd);
  return emptied ? 0 : 2;
}

uint16_t TFileAccess::OpenFile(const std::string& name, int32_t mode) {
  if (Opened) return 1;
  Position = 0;
  FileSize = 0;
  Mode = mode;
  EndReached = false;
  head_ = end_ = 0;
  if (mode != kModeRead && mode != kModeWrite) return 12;
  const int fd = OpenExclusive(name, mode == kModeRead ? O_RDONLY : O_WRONLY);
  if (fd < 0) return 3;
  Handle = fd;
  if (mode == kModeWrite) {
    Opened = true;
    return 0;
  }
  // Positions are kept below 2 GiB; a larger file is refused rather than read as the low
  // 32 bits of its size, which would cut it short without a word.
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
    ::close(fd);
    Handle = -1;
    return 4;
  }
  FileSize = size;
  Opened = true;
  if (::lseek(fd, Position, SEEK_SET) != Position) return 4;
  return FillBuffer();
}

uint16_t TFileAccess::CloseFile() {
  if (!Opened) return 5;
  if (Handle >= 0) ::close(Handle);  // also releases the lock
  Position = 0;
  Handle = -1;
  EndReached = true;
  Opened = false;
  head_ = end_ = 0;
  return 0;
}

uint16_t TFileAccess::FillBuffer() {
  // Nothing stale may survive a failed fill: the buffer must start at Position.
  head_ = end_ = 0;
  if (::lseek(Handle, Position, SEEK_SET) != Position) return 4;
  const ssize_t n = ReadRetrying(Handle, Buffer.data(), Buffer.size());
  if (n <= 0) {
    EndReached = true;
    return 7;
  }
  end_ = static_cast<size_t>(n);
  return 0;
}

void TFileAccess::EndTest() {
  if (Position >= FileSize) EndReached = true;
}

bool TFileAccess::TakeLine(std::string& line) {
  const char* start = Buffer.data() + head_;
  const char* const stop = Buffer.data() + end_;
  // memchr rather than a string search: a zero byte is an ordinary byte of the line.
  for (const char* p = start; p < stop; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
    if (p == nullptr) return false;
    if (p + 1 < stop && p[1] == '\n') {
      const size_t length = static_cast<size_t>(p - start);
      line.assign(start, length);
      head_ += length + 2;
      Position += static_cast<int64_t>(length) + 2;
      EndTest();
      return true;
    }
  }
  return false;
}

uint16_t TFileAccess::ReadLn(std::string& line) {
  if (!Opened) return 6;
  line.clear();
  if (EndReached) return 7;
  if (TakeLine(line)) return 0;
  // Refill from Position: the untaken rest of the block comes first, then what follows it.
  if (const uint16_t result = FillBuffer(); result != 0) return result;
  if (TakeLine(line)) return 0;
  // No CR LF in a whole block: a piece of an overlong line, or a last line without CR LF.
  TakeBlock(line);
  return 0;
}

uint16_t TFileAccess::_old_ReadLn(std::string& line) {
  if (!Opened) return 6;
  line.clear();
  // A fresh block for every line; it goes through Buffer so that ReadLn, if called next,
  // still finds the buffer starting at Position.
  if (const uint16_t result = FillBuffer(); result != 0) return result;
  if (TakeLine(line)) return 0;
  TakeBlock(line);
  return 0;
}

void TFileAccess::TakeBlock(std::string& line) {
  line.assign(Buffer.data(), end_);
  Position += static_cast<int64_t>(end_);
  head_ = end_;
  EndTest();
}

uint16_t TFileAccess::WriteLn(const std::string& line) {
  if (!Opened) return 8;
  if (line.size() + 2 > kBufferSize) return 9;
  // Staged in its own string, not in Buffer: on a file opened for reading the write fails
  // and the read buffer must still hold the unread lines.
  std::string text;
  text.reserve(line.size() + 2);
  text.append(line).append("\r\n");
  const ssize_t n = WriteRetrying(Handle, text.data(), text.size());
  if (n < 0) return 10;
  if (static_cast<size_t>(n) < text.size()) return 11;
  return 0;
}

uint16_t TFileAccess::Reset() {
  if (!Opened || Mode != kModeRead) return 6;
  if (::lseek(Handle, 0, SEEK_SET) != 0) return 4;
  Position = 0;
  FillBuffer();  // a failed fill is met again by the next ReadLn
  EndReached = FileSize == 0;
  return 0;
}

uint16_t TFileAccess::Append() {
  if (!Opened || Mode != kModeWrite) return 8;
  if (::lseek(Handle, 0, SEEK_END) < 0) return 4;
  return 0;
}

bool TFileAccess::GetEOF() const { return Opened && EndReached; }

void TFileAccess::ErrorToText(uint16_t code, std::string& text) const {
  char number[16];
  std::snprintf(number, sizeof number, "%4.4d", code);
  text = std::string("TFileAccess (") + number + "): " + FileAccessText(code);
}
