// The packer's Intel HEX and S-record readers on raw bytes, and what it makes of what they
// accept: the lines of the external table hold exactly the bytes read, each within one
// 16-byte block, and a flash file of them loads back to the same image.
#include <memory>

#include "fQuickIni/fQuickIni.h"
#include "fuzz_support.h"
#include "image/flash_image.h"
#include "pack/flash_write.h"
#include "pack/layout.h"
#include "pack/records.h"

namespace {

using namespace tarnock;
using namespace tarnock::pack;

// Files of more lines than this are not written and loaded back, to keep the runs fast.
constexpr int32_t kLinesWritten = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<FlashImage> image = std::make_unique<FlashImage>();
  static const std::unique_ptr<FlashImage> loaded = std::make_unique<FlashImage>();
  static const std::string path = fuzz::ScratchPath("FLASH.DAT");

  Memory memory("external data", kExtBytes, kExtDigits);
  std::string error, notice;
  const bool read =
      ReadRecords({reinterpret_cast<const char*>(data), size}, "in.hex", memory, error, notice);
  // A refusal always names the file, and the line where it has one.
  FUZZ_CHECK(read || error.starts_with("in.hex"));
  if (!read) return 0;

  // The chunks lie in the memory, one after another, none empty.
  uint64_t end = 0;
  size_t bytes = 0;
  for (const auto& [address, chunk] : memory.Chunks()) {
    FUZZ_CHECK(address == chunk.address && address >= end && !chunk.bytes.empty());
    FUZZ_CHECK(chunk.End() <= kExtBytes);
    end = chunk.End();
    bytes += chunk.bytes.size();
  }

  image->StorCount = 0;
  PlaceExternal(memory, *image);
  FUZZ_CHECK(image->StorFirstEndMark == image->StorCount);
  if (image->StorCount > kMaxStorEntries) return 0;
  size_t held = 0;
  for (int32_t k = 0; k < image->StorCount; ++k) {
    const TStorEntry& line = image->StorEntries[static_cast<size_t>(k)];
    FUZZ_CHECK(line.Bytes.Length > 0 && line.Address % 16 + line.Bytes.Length <= 16);
    // Each line's bytes are the bytes read at its addresses.
    auto chunk = memory.Chunks().upper_bound(line.Address);
    FUZZ_CHECK(chunk != memory.Chunks().begin());
    --chunk;
    uint64_t at = line.Address;
    for (size_t i = 0; i < line.Bytes.Length; ++i, ++at) {
      while (at >= chunk->second.End()) ++chunk;
      FUZZ_CHECK(chunk != memory.Chunks().end() && chunk->first <= at);
      FUZZ_CHECK(line.Bytes.Data[i] == chunk->second.bytes[at - chunk->first]);
    }
    held += line.Bytes.Length;
  }
  FUZZ_CHECK(held == bytes);

  if (image->StorCount > kLinesWritten) return 0;
  image->Generator = kExternalGenerator;
  image->StorPageSize = 4096;
  FUZZ_CHECK(WriteFlashFile(*image, path, error));
  TfQIni ini;
  FUZZ_CHECK(LoadFlashFile(ini, path, *loaded) == 0);
  FUZZ_CHECK(ImageDifference(*image, *loaded).empty());
  return 0;
}
