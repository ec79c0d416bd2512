// Where the packer's bytes go in the flash image: application memory into areas 1 to 3,
// external data into the external table, both as lines of at most 16 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/flash_image.h"
#include "pack/records.h"

namespace tarnock::pack {

inline constexpr uint64_t kAppBytes = 0x10000;     // 16-bit application addresses
inline constexpr uint64_t kExtBytes = 1ull << 32;  // 32-bit external flash addresses
inline constexpr int kAppDigits = 4;
inline constexpr int kExtDigits = 8;

// An application area: its first and last address (both inside it) and whether it is
// programmed through the loader's table.
struct Area {
  uint32_t first = 0;
  uint32_t last = 0;
  bool critical = false;
};

// "1=0000-0FFF": area `number` as --area takes it.
std::string AreaText(int number, const Area& area);

// The one area that holds all of `app` when its bytes are one run without gaps; nullopt when
// `app` is empty. When they are not, nullopt with the runs named in `error`, which is empty
// otherwise.
std::optional<Area> WholeArea(const Memory& app, std::string& error);

// Puts `app` into `image` as the areas `areas` (area i is areas[i - 1]): Areas, each area's
// Critical, Entries and lines. The lines of an area are its bytes cut at every gap and every
// 16-byte boundary, in address order: a line starts on a 16-byte boundary unless a gap ends
// before it, and holds 16 bytes unless a gap or the area's end follows sooner. Entries counts
// every line; an area's table holds the first 4096 (ImageProblems refuses more).
// False with the error in `error`, and the image unchanged, when some bytes of `app` lie in no
// area ("<origin>: bytes 0x2000-0x200F lie outside every area (...)"), or an area holds none.
bool PlaceApplication(const Memory& app, const std::vector<Area>& areas, FlashImage& image,
                      std::string& error);

// Puts `ext` into `image`'s external table as lines cut as above: StorCount counts every line
// (the table holds the first 131072; ImageProblems refuses more), and StorFirstEndMark is
// StorCount, where the end mark follows the last line.
void PlaceExternal(const Memory& ext, FlashImage& image);

}  // namespace tarnock::pack
