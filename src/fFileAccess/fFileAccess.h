// Buffered line file: a file read line by line through an 8192-byte buffer with an explicit
// read position, or written line by line, with numbered results and German texts.
// Lines end at CR LF only; every other byte, zero included, belongs to the line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fFileAccess/file_api.h"

// Our addition: reads the whole existing file `name`, opened exclusively as OpenFile opens it.
// 0; 3 it cannot be opened (missing, or held by another opener); 4 its size cannot be learnt,
// it holds 2 GiB or more, or a read failed; 7 it is empty. `bytes` holds the file only on 0.
uint16_t ReadWholeFile(const std::string& name, std::string& bytes);

class TFileAccess {
 public:
  static constexpr size_t kBufferSize = 8192;

  // A closed object.
  TFileAccess() = default;
  // Closes the file when it is still open.
  ~TFileAccess();
  TFileAccess(const TFileAccess&) = delete;
  TFileAccess& operator=(const TFileAccess&) = delete;

  // Creates `name`, or empties an existing file, and closes it again at once; the object
  // stays closed. 0; 1 the object is open; 2 the file cannot be created or emptied (also
  // while another opener holds it).
  uint16_t CreateFile(const std::string& name);

  // Opens the existing file `name` exclusively: mode 0 for reading (learns its size and reads
  // its first block), mode 1 for writing (at its start, nothing truncated).
  // 0; 1 the object is open; 12 a mode other than 0 and 1 (nothing opened); 3 the file cannot
  // be opened (missing, or held by another opener); 4 its size cannot be learnt or it holds
  // 2 GiB or more (closed again), or the seek back to its start failed (left open);
  // 7 the file is empty (left open, at its end).
  uint16_t OpenFile(const std::string& name, int32_t mode);

  // Our addition: opens `bytes` for reading as OpenFile opens a file holding them, so that
  // bytes read once (and checked) are the bytes parsed. `bytes` must outlive the opening.
  // 0; 1 the object is open; 7 `bytes` is empty (left open, at its end).
  uint16_t OpenBytes(std::string_view bytes);

  // 0; 5 nothing is open.
  uint16_t CloseFile();

  // Hands out the next line without its CR LF. A line longer than the buffer comes out in
  // pieces of 8192 bytes; the last line comes out whether or not it ends with CR LF.
  // 0; 6 not open; 7 at the end (line empty); 4 a seek failed.
  uint16_t ReadLn(std::string& line);

  // The same without the buffer: reads a fresh block at the read position for every line and
  // does not look at the end flag. 0; 6 not open; 4 a seek failed; 7 no byte was read.
  uint16_t _old_ReadLn(std::string& line);

  // Writes `line` + CR LF in one write at the file's current write position; the read
  // position does not move. 0; 8 not open; 9 line and CR LF exceed 8192 bytes (nothing
  // written); 10 the write failed (also on a file opened for reading); 11 fewer bytes written.
  uint16_t WriteLn(const std::string& line);

  // Rewinds a file opened for reading to its first line. 0; 6 not open or opened for
  // writing; 4 the seek failed.
  uint16_t Reset();

  // Moves the write position of a file opened for writing to its end.
  // 0; 8 not open or opened for reading; 4 the seek failed.
  uint16_t Append();

  // The end flag of an open file; false when closed.
  bool GetEOF() const;

  // "TFileAccess (" + the code in at least four digits + "): " + the code's text.
  void ErrorToText(uint16_t code, std::string& text) const;

 private:
  // Reads the block at Position into the buffer. 0; 4 the seek missed; 7 no byte (end).
  uint16_t FillBuffer();
  // Takes the next CR LF-terminated line out of the buffer; false when it holds none.
  bool TakeLine(std::string& line);
  // Hands out the whole buffer as the line; the next read refills from the new Position.
  void TakeBlock(std::string& line);
  void EndTest();

  bool Opened = false;
  tarnock::file::Handle Handle = tarnock::file::kNoFile;
  int64_t Position = 0;  // offset of the first byte not yet handed out
  int64_t FileSize = 0;
  int32_t Mode = 0;
  bool EndReached = false;
  // Set while OpenBytes' bytes stand in for the file.
  const char* bytes_ = nullptr;
  std::array<char, kBufferSize> Buffer{};
  // The unhanded bytes of the last block are Buffer[head_, end_).
  size_t head_ = 0;
  size_t end_ = 0;
};
