// The flash image: what a run programs, as a value of its own. Loading a flash file into it
// and checking it need no window, no port and no clock, so the window's run, the file check
// of the console tool, the run estimate and the parser's tests all use these directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "signature/trust.h"

class TfQIni;

// A byte string of at most 16 bytes held inside its entry, with its length.
struct TLineBytes {
  uint8_t Length = 0;
  std::array<char, 16> Data{};

  std::string_view View() const { return {Data.data(), Length}; }
  // Keeps the first 16 bytes of `bytes`.
  void Assign(std::string_view bytes);
};

struct TFlashEntry {
  uint16_t Address = 0;
  TLineBytes Bytes;
};

inline constexpr int kMaxAreas = 5;
inline constexpr int kMaxAreaEntries = 4096;
inline constexpr int kMaxStorEntries = 131072;
inline constexpr int kProgrammedAreas = 3;  // areas 4 and 5 are counted, never sent

struct TFlashArea {
  std::array<TFlashEntry, kMaxAreaEntries> Data;  // line j (counted from 1) is Data[j - 1]
  bool Critical = false;
  int32_t Entries = 0;
};

struct TFlashdata {
  std::string Projectname;
  std::string Date;
  std::string Require_Flash;
  std::string Require_Product;
  std::string Require_Variant;
  std::string Require_Software;
  int32_t ErasePageSize = 0;
  bool EnableByMaster = false;
  std::string EnableModes;
  int32_t Areas = 0;
  std::array<TFlashArea, kMaxAreas> Area;  // area i (counted from 1) is Area[i - 1]
};

struct TStorEntry {
  uint32_t Address = 0;
  TLineBytes Bytes;
};

namespace tarnock {

// The flash file a run takes when nobody names another: in the current folder.
inline constexpr const char* kFlashFileName = "FLASH.DAT";
// Only this generator writes the external part: a file of another has none.
inline constexpr std::string_view kExternalGenerator = "Romsmith Version 2";
// The external value after the last line; its key's number counts the lines.
inline constexpr std::string_view kStorEndMark = "xxxxxxxx";

// The whole image of one flash file: the application areas and header (TFlashdata), the
// external flash's table with its page size, the first end mark and the generator. About
// 3.5 MB: held inside its owner (the window holds one for all its runs) or on the heap.
struct FlashImage : TFlashdata {
  int32_t StorPageSize = 0;
  int32_t StorCount = 0;
  std::array<TStorEntry, kMaxStorEntries> StorEntries;
  // The key number of the first external end mark the load met, -1 when it met none. A later
  // end mark whose count covers it would program the marker's slot.
  int32_t StorFirstEndMark = -1;
  std::string Generator;  // the file's Generator value
};

// Reads the flash file at `path` once, whole, into `file`, with the signature file beside it
// when there is one. 0; 200 the flash file cannot be read (missing, held by another program,
// empty, or 2 GiB or more). A signature file that is there but cannot be read is no failure
// here: `file.signatureError` says why, and the signature check refuses it.
uint16_t ReadFlashFile(const std::string& path, FlashFile& file);

// Empties `image`, then fills it from `bytes`, a flash file's content, read through `ini`,
// which is closed again on every way out. 0; 200 `bytes` is empty; 201 the header cannot be
// read (or names more than 5 areas); 202 an area or the external part cannot be read (or
// holds more lines than its table). Raises the conversion error for a line value whose
// address is no hexadecimal number; the image then holds what was read before it.
uint16_t LoadFlashBytes(TfQIni& ini, std::string_view bytes, FlashImage& image);

// ReadFlashFile's bytes of `fileName`, loaded by LoadFlashBytes; its signature is not looked at.
uint16_t LoadFlashFile(TfQIni& ini, const std::string& fileName, FlashImage& image);

// What makes a loaded image unsafe to program, one English line per problem, in image order;
// empty when it can be programmed as the file means it. Reads only the image, never a device,
// so it holds for every loader. The problems:
//  - an area count outside 0-5, an area with more than 4096 lines, an external line count
//    outside 0-131072 (the tables cannot hold them);
//  - an erase page size below 1 with lines in areas 1-3; an external erase page size below
//    1 with external lines;
//  - a critical area (1-3) whose first line does not start an erase page, or whose lines do
//    not fill the loader's table in order: each line lies 16 bytes after the one before it
//    (any line may be shorter than 16 bytes) or, once a page is complete, at the start of
//    another page, and no line crosses the end of its page;
//  - an external end mark that the final count covers (a value that only began with the end
//    mark, followed by more lines and a later end mark).
std::vector<std::string> ImageProblems(const FlashImage& image);

}  // namespace tarnock
