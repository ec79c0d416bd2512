// Loading a flash file into the flash image.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "common/translate.h"
#include "fBin/fBin.h"
#include "fFileAccess/fFileAccess.h"
#include "fQuickIni/fQuickIni.h"
#include "image/flash_image.h"
#include "image/results.h"

namespace {

constexpr uint16_t kLoadOk = 0;
// ReadWholeFile's codes that a missing or empty signature file gives.
constexpr uint16_t kCannotOpen = 3;
constexpr uint16_t kEmptyFile = 7;

// Marks a limit of the image that the file exceeds; any non-zero value fails the load.
constexpr uint16_t kTooLarge = 0x8000;

// Columns of a line value, counted from 1 as the generator writes them.
constexpr size_t kAreaAddressFrom = 1, kAreaAddressCount = 4;
constexpr size_t kAreaDataFrom = 6, kAreaDataCount = 47;
constexpr size_t kStorAddressFrom = 1, kStorAddressCount = 8;
constexpr size_t kStorDataFrom = 10, kStorDataCount = 47;

// Characters `from` (counted from 1) to `from + count - 1`; those the text lacks are absent.
std::string_view Chars(std::string_view text, size_t from, size_t count) {
  if (from > text.size()) return {};
  return text.substr(from - 1, count);
}

// `prefix` + `number` (not negative) in at least `width` digits with leading zeros, as
// "%5.5d" writes it; without printf, as the load formats one key per line.
std::string_view NumberedKey(char (&buffer)[16], std::string_view prefix, int32_t number,
                             int width) {
  char digits[12];
  const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), number);
  const size_t count = static_cast<size_t>(end - digits);
  const size_t pad = count < static_cast<size_t>(width) ? width - count : 0;
  char* out = std::copy(prefix.begin(), prefix.end(), buffer);
  out = std::fill_n(out, pad, '0');
  out = std::copy(digits, end, out);
  return {buffer, static_cast<size_t>(out - buffer)};
}

void EmptyImage(tarnock::FlashImage& image) {
  image.Projectname.clear();
  image.Date.clear();
  image.Require_Flash.clear();
  image.Require_Product.clear();
  image.Require_Variant.clear();
  image.Require_Software.clear();
  image.ErasePageSize = 0;
  image.EnableByMaster = false;
  image.EnableModes.clear();
  image.Areas = 0;
  for (TFlashArea& area : image.Area) {
    area.Data.fill(TFlashEntry{});
    area.Critical = false;
    area.Entries = 0;
  }
  image.StorPageSize = 0;
  image.StorCount = 0;
  image.StorFirstEndMark = -1;
  image.StorEntries.fill(TStorEntry{});
  image.Generator.clear();
}

// Closes the file however the load ends, a conversion error included.
class Closing {
 public:
  explicit Closing(TfQIni& ini) : ini_(ini) {}
  ~Closing() { ini_.Close(); }
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;

 private:
  TfQIni& ini_;
};

}  // namespace

void TLineBytes::Assign(std::string_view bytes) {
  Length = static_cast<uint8_t>(std::min(bytes.size(), Data.size()));
  std::memcpy(Data.data(), bytes.data(), Length);
}

namespace tarnock {

uint16_t ReadFlashFile(const std::string& path, FlashFile& file) {
  file = FlashFile{};
  file.path = path;
  file.signaturePath = SignaturePath(path);
  if (ReadWholeFile(path, file.bytes) != 0) return kCannotOpenFile;
  std::string signature;
  switch (ReadWholeFile(file.signaturePath, signature)) {
    case 0:
    case kEmptyFile:
      file.signature = std::move(signature);
      break;
    case kCannotOpen: {
      std::error_code error;
      if (std::filesystem::exists(file.signaturePath, error) || error) {
        file.signatureError = N_("it cannot be opened");
      }
      break;
    }
    default:
      file.signatureError = N_("its size cannot be learnt or a read failed");
  }
  return kLoadOk;
}

uint16_t LoadFlashFile(TfQIni& ini, const std::string& fileName, FlashImage& image) {
  FlashFile file;
  if (const uint16_t code = ReadFlashFile(fileName, file)) {
    EmptyImage(image);
    return code;
  }
  return LoadFlashBytes(ini, file.bytes, image);
}

uint16_t LoadFlashBytes(TfQIni& ini, std::string_view content, FlashImage& image) {
  EmptyImage(image);
  if (ini.OpenBytes(content) != 0) return kCannotOpenFile;
  const Closing closing(ini);

  // Every header key is read whatever the reads before it gave.
  uint16_t result = 0;
  result |= ini.ReadString("Flash", "Generator", "", image.Generator);
  result |= ini.ReadString("Flash", "Projectname", "", image.Projectname);
  result |= ini.ReadString("Flash", "Date", "", image.Date);
  result |= ini.ReadString("Flash", "Require_Flash", "", image.Require_Flash);
  result |= ini.ReadString("Flash", "Require_Product", "", image.Require_Product);
  result |= ini.ReadString("Flash", "Require_Variant", "", image.Require_Variant);
  result |= ini.ReadString("Flash", "Require_Software", "", image.Require_Software);
  result |= ini.ReadInteger("Device", "ErasePageSize", 0, image.ErasePageSize);
  result |= ini.ReadBool("Device", "EnableByMaster", false, image.EnableByMaster);
  result |= ini.ReadString("Device", "EnableModes", "", image.EnableModes);
  result |= ini.ReadInteger("Device", "Areas", 0, image.Areas);
  if (image.Areas > kMaxAreas) {
    // More areas than the image holds: refused, and the image never claims them.
    image.Areas = 0;
    result |= kTooLarge;
  }
  if (result != 0) return kFileHeaderFailed;

  // Reused for every line, so that the walk allocates only while these grow.
  std::string value;
  std::string bytes;
  char sectionText[16];
  char keyText[16];
  // Once a read has failed, nothing later can change the result: the walk stops there, so a
  // file that claims many lines it does not hold costs one search, not one per claimed line.
  for (int32_t i = 1; result == 0 && i <= image.Areas; ++i) {
    TFlashArea& area = image.Area[i - 1];
    const std::string_view section = NumberedKey(sectionText, "Area", i, 2);
    result |= ini.ReadInteger(section, "Entries", 0, area.Entries);
    result |= ini.ReadBool(section, "Critical", false, area.Critical);
    if (area.Entries > kMaxAreaEntries) {
      // More lines than the area holds: refused without reading them, and the area claims
      // no line it cannot hold.
      area.Entries = 0;
      result |= kTooLarge;
    }
    for (int32_t j = 1; result == 0 && j <= area.Entries; ++j) {
      result |= ini.ReadString(section, NumberedKey(keyText, "", j, 5), "", value);
      if (result != 0) break;
      TFlashEntry& entry = area.Data[j - 1];
      entry.Address = HexStrToWord(Chars(value, kAreaAddressFrom, kAreaAddressCount));
      HexStrToBin(Chars(value, kAreaDataFrom, kAreaDataCount), bytes);
      entry.Bytes.Assign(bytes);
    }
  }

  if (result == 0 && image.Generator == kExternalGenerator) {
    result |= ini.ReadInteger("eStor1", "ErasePageSize", 0, image.StorPageSize);
    result |= ini.ReadString("eStor1", "SATenable", "", value);
    value.clear();  // SATenable's value is dropped; the end test looks at D values only
    for (int32_t i = 0; result == 0 && value != kStorEndMark; ++i) {
      result |= ini.ReadString("eStor1", NumberedKey(keyText, "D", i, 6), "", value);
      if (result != 0) break;
      if (value.starts_with(kStorEndMark)) {
        if (image.StorFirstEndMark < 0) image.StorFirstEndMark = i;
        // A count past the table would claim lines it never held.
        if (i > kMaxStorEntries) {
          result |= kTooLarge;
        } else {
          image.StorCount = i;
        }
      } else if (i >= kMaxStorEntries) {
        // A line past the table's last entry: refused, never stored.
        result |= kTooLarge;
      } else {
        TStorEntry& entry = image.StorEntries[i];
        entry.Address = HexStrToDWord(Chars(value, kStorAddressFrom, kStorAddressCount));
        HexStrToBin(Chars(value, kStorDataFrom, kStorDataCount), bytes);
        entry.Bytes.Assign(bytes);
      }
    }
  }

  if (result != 0) return kFileBodyFailed;
  return kLoadOk;
}

}  // namespace tarnock
