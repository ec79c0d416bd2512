// Loading the flash file into the flash image.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>

#include "Flash_MainUnit/Flash_MainUnit.h"
#include "fBin/fBin.h"
#include "fQuickIni/fQuickIni.h"

namespace {

constexpr uint16_t kLoadOk = 0;
constexpr uint16_t kCannotOpen = 200;
constexpr uint16_t kHeaderFailed = 201;
constexpr uint16_t kBodyFailed = 202;

// Marks a limit of the image that the file exceeds; any non-zero value fails the load.
constexpr uint16_t kTooLarge = 0x8000;

// Only this generator writes the external part.
constexpr std::string_view kExternalGenerator = "Romsmith Version 2";
constexpr std::string_view kEndMark = "xxxxxxxx";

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

void EmptyImage(TFlashdata& image) {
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
}

}  // namespace

void TLineBytes::Assign(std::string_view bytes) {
  Length = static_cast<uint8_t>(std::min(bytes.size(), Data.size()));
  std::memcpy(Data.data(), bytes.data(), Length);
}

uint16_t TForm1::INI_Load(const std::string& fileName, TFlashdata& image) {
  EmptyImage(image);
  StorPageSize = 0;
  StorCount = 0;
  StorFirstEndMark = -1;
  StorEntries.fill(TStorEntry{});

  if (Ini->Open(fileName, false) != 0) return kCannotOpen;

  // Every header key is read whatever the reads before it gave.
  std::string generator;
  uint16_t result = 0;
  result |= Ini->ReadString("Flash", "Generator", "", generator);
  result |= Ini->ReadString("Flash", "Projectname", "", image.Projectname);
  result |= Ini->ReadString("Flash", "Date", "", image.Date);
  result |= Ini->ReadString("Flash", "Require_Flash", "", image.Require_Flash);
  result |= Ini->ReadString("Flash", "Require_Product", "", image.Require_Product);
  result |= Ini->ReadString("Flash", "Require_Variant", "", image.Require_Variant);
  result |= Ini->ReadString("Flash", "Require_Software", "", image.Require_Software);
  result |= Ini->ReadInteger("Device", "ErasePageSize", 0, image.ErasePageSize);
  result |= Ini->ReadBool("Device", "EnableByMaster", false, image.EnableByMaster);
  result |= Ini->ReadString("Device", "EnableModes", "", image.EnableModes);
  result |= Ini->ReadInteger("Device", "Areas", 0, image.Areas);
  if (image.Areas > kMaxAreas) {
    // More areas than the image holds: refused, and the image never claims them.
    image.Areas = 0;
    result |= kTooLarge;
  }
  if (result != 0) {
    Ini->Close();
    return kHeaderFailed;
  }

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
    result |= Ini->ReadInteger(section, "Entries", 0, area.Entries);
    result |= Ini->ReadBool(section, "Critical", false, area.Critical);
    if (area.Entries > kMaxAreaEntries) {
      // More lines than the area holds: refused without reading them, and the area claims
      // no line it cannot hold.
      area.Entries = 0;
      result |= kTooLarge;
    }
    for (int32_t j = 1; result == 0 && j <= area.Entries; ++j) {
      result |= Ini->ReadString(section, NumberedKey(keyText, "", j, 5), "", value);
      if (result != 0) break;
      TFlashEntry& entry = area.Data[j - 1];
      entry.Address = HexStrToWord(Chars(value, kAreaAddressFrom, kAreaAddressCount));
      HexStrToBin(Chars(value, kAreaDataFrom, kAreaDataCount), bytes);
      entry.Bytes.Assign(bytes);
    }
  }

  if (result == 0 && generator == kExternalGenerator) {
    result |= Ini->ReadInteger("eStor1", "ErasePageSize", 0, StorPageSize);
    result |= Ini->ReadString("eStor1", "SATenable", "", value);
    value.clear();  // SATenable's value is dropped; the end test looks at D values only
    for (int32_t i = 0; result == 0 && value != kEndMark; ++i) {
      result |= Ini->ReadString("eStor1", NumberedKey(keyText, "D", i, 6), "", value);
      if (result != 0) break;
      if (value.starts_with(kEndMark)) {
        if (StorFirstEndMark < 0) StorFirstEndMark = i;
        // A count past the table would claim lines it never held.
        if (i > kMaxStorEntries) {
          result |= kTooLarge;
        } else {
          StorCount = i;
        }
      } else if (i >= kMaxStorEntries) {
        // A line past the table's last entry: refused, never stored.
        result |= kTooLarge;
      } else {
        TStorEntry& entry = StorEntries[i];
        entry.Address = HexStrToDWord(Chars(value, kStorAddressFrom, kStorAddressCount));
        HexStrToBin(Chars(value, kStorDataFrom, kStorDataCount), bytes);
        entry.Bytes.Assign(bytes);
      }
    }
  }

  const uint16_t loaded = result != 0 ? kBodyFailed : kLoadOk;
  Ini->Close();
  return loaded;
}
