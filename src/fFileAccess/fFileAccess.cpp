#include "fFileAccess/fFileAccess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>

#include "fFileAccess/file_api.h"

namespace {

namespace file = tarnock::file;

constexpr int32_t kModeRead = 0;
constexpr int32_t kModeWrite = 1;

// How long an open waits for another holder of the file to let it go, and how often it tries.
constexpr auto kLockWait = std::chrono::milliseconds(300);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// Opens `name` exclusively. A holder that lets go within kLockWait (a backup, an indexer, a
// run just closing the file) is waited for; one that keeps the file fails the open.
file::Handle OpenWaiting(const std::string& name, file::Access access) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    const file::Handle h = file::OpenExclusive(name, access);
    if (h != file::kHeld || std::chrono::steady_clock::now() >= deadline) {
      return h == file::kHeld ? file::kNoFile : h;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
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

uint16_t ReadWholeFile(const std::string& name, std::string& bytes) {
  const file::Handle h = OpenWaiting(name, file::Access::kRead);
  if (h == file::kNoFile) return 3;
  uint16_t result = 0;
  const int64_t size = file::Seek(h, 0, true);
  if (size < 0 || size > std::numeric_limits<int32_t>::max() || file::Seek(h, 0) != 0) {
    result = 4;
  } else if (size == 0) {
    result = 7;
  } else {
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
      const int64_t n = file::Read(h, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A file that shrank or failed while being read is not handed out in part.
    if (done != bytes.size()) result = 4;
  }
  file::Close(h);
  if (result != 0) bytes.clear();
  return result;
}

TFileAccess::~TFileAccess() {
  if (Opened) CloseFile();
}

uint16_t TFileAccess::CreateFile(const std::string& name) {
  if (Opened) return 1;
  // Truncate only once the lock is held: a file another opener holds must stay untouched.
  const file::Handle h = OpenWaiting(name, file::Access::kReadWriteCreate);
  if (h == file::kNoFile) return 2;
  const bool emptied = file::Truncate(h);
  file::Close(h);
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
  const file::Handle h =
      OpenWaiting(name, mode == kModeRead ? file::Access::kRead : file::Access::kWrite);
  if (h == file::kNoFile) return 3;
  Handle = h;
  if (mode == kModeWrite) {
    Opened = true;
    return 0;
  }
  // Positions are kept below 2 GiB; a larger file is refused rather than read as the low
  // 32 bits of its size, which would cut it short without a word.
  const int64_t size = file::Seek(h, 0, true);
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
    file::Close(h);
    Handle = file::kNoFile;
    return 4;
  }
  FileSize = size;
  Opened = true;
  if (file::Seek(h, Position) != Position) return 4;
  return FillBuffer();
}

uint16_t TFileAccess::OpenBytes(std::string_view bytes) {
  if (Opened) return 1;
  Position = 0;
  FileSize = static_cast<int64_t>(bytes.size());
  Mode = kModeRead;
  EndReached = false;
  head_ = end_ = 0;
  bytes_ = bytes.data();
  Opened = true;
  return FillBuffer();
}

uint16_t TFileAccess::CloseFile() {
  if (!Opened) return 5;
  if (Handle != file::kNoFile) file::Close(Handle);
  Position = 0;
  Handle = file::kNoFile;
  bytes_ = nullptr;
  EndReached = true;
  Opened = false;
  head_ = end_ = 0;
  return 0;
}

uint16_t TFileAccess::FillBuffer() {
  // Nothing stale may survive a failed fill: the buffer must start at Position.
  head_ = end_ = 0;
  int64_t n = 0;
  if (bytes_ != nullptr) {
    n = std::min<int64_t>(FileSize - Position, static_cast<int64_t>(Buffer.size()));
    if (n > 0) std::memcpy(Buffer.data(), bytes_ + Position, static_cast<size_t>(n));
  } else {
    if (file::Seek(Handle, Position) != Position) return 4;
    n = file::Read(Handle, Buffer.data(), Buffer.size());
  }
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
  const int64_t n = file::Write(Handle, text.data(), text.size());
  if (n < 0) return 10;
  if (static_cast<size_t>(n) < text.size()) return 11;
  return 0;
}

uint16_t TFileAccess::Reset() {
  if (!Opened || Mode != kModeRead) return 6;
  if (bytes_ == nullptr && file::Seek(Handle, 0) != 0) return 4;
  Position = 0;
  FillBuffer();  // a failed fill is met again by the next ReadLn
  EndReached = FileSize == 0;
  return 0;
}

uint16_t TFileAccess::Append() {
  if (!Opened || Mode != kModeWrite) return 8;
  if (file::Seek(Handle, 0, true) < 0) return 4;
  return 0;
}

bool TFileAccess::GetEOF() const { return Opened && EndReached; }

void TFileAccess::ErrorToText(uint16_t code, std::string& text) const {
  char number[16];
  std::snprintf(number, sizeof number, "%4.4d", code);
  text = std::string("TFileAccess (") + number + "): " + FileAccessText(code);
}
