/*
 * Writes a flash image to a keyed text file and finds the first difference between two images. The
 * packer uses the two as a pair: WriteFlashFile writes the built image, the loader reads the file
 * into a second image, and ImageDifference compares them before the file gets its final name. Both
 * walk the tables by the image's own counts, so the counts must already fit the tables.
 */
#include "pack/flash_write.h"

#include <utility>

#include "common/translate.h"
#include "fBin/fBin.h"
#include "fQuickIni/fQuickIni.h"

namespace tarnock::pack {

namespace {

// What the loader's columns take: "AAAA DD DD ..." and "AAAAAAAA DD DD ...".
std::string LineValue(int digits, uint32_t address, std::string_view bytes) {
  // The star takes its width from digits, so address 0x80 becomes 0080 with 4 digits and 00000080
  // with 8.
  return FormatText("%0*X", digits, address) + " " + BinToHexStr(bytes);
}

}  // namespace

bool WriteFlashFile(const FlashImage& image, const std::string& path, std::string& error) {
  TfQIni ini;
  uint16_t result = ini.Open(path, true);
  // Every write after a failed one fails the same way; the first code tells why.
  const auto write = [&](std::string_view section, std::string_view key, std::string_view value) {
    if (result == 0) result = ini.WriteString(section, key, value);
  };
  write("Flash", "Generator", image.Generator);
  write("Flash", "Projectname", image.Projectname);
  write("Flash", "Date", image.Date);
  write("Flash", "Require_Flash", image.Require_Flash);
  write("Flash", "Require_Product", image.Require_Product);
  write("Flash", "Require_Variant", image.Require_Variant);
  write("Flash", "Require_Software", image.Require_Software);
  write("Device", "ErasePageSize", std::to_string(image.ErasePageSize));
  write("Device", "EnableByMaster", image.EnableByMaster ? "True" : "False");
  write("Device", "EnableModes", image.EnableModes);
  write("Device", "Areas", std::to_string(image.Areas));
  for (int32_t i = 1; i <= image.Areas; ++i) {
    const TFlashArea& area = image.Area[static_cast<size_t>(i) - 1];
    // Areas and their lines are numbered from 1 in the file but stored from 0: Area[0] becomes
    // section Area01, and its first line gets the key 00001.
    const std::string section = FormatText("Area%2.2d", i);
    write(section, "Entries", std::to_string(area.Entries));
    write(section, "Critical", area.Critical ? "True" : "False");
    for (int32_t j = 1; j <= area.Entries; ++j) {
      const TFlashEntry& line = area.Data[static_cast<size_t>(j) - 1];
      write(section, FormatText("%5.5d", j), LineValue(4, line.Address, line.Bytes.View()));
    }
  }
  // External lines are numbered from 0, unlike area lines. With StorCount 2 the keys are D000000
  // and D000001, and the end mark takes D000002; with no lines the end mark stands alone at
  // D000000.
  if (image.Generator == kExternalGenerator) {
    write("eStor1", "ErasePageSize", std::to_string(image.StorPageSize));
    write("eStor1", "SATenable", "0");
    for (int32_t k = 0; k < image.StorCount; ++k) {
      const TStorEntry& line = image.StorEntries[static_cast<size_t>(k)];
      write("eStor1", FormatText("D%6.6d", k), LineValue(8, line.Address, line.Bytes.View()));
    }
    write("eStor1", FormatText("D%6.6d", image.StorCount), kStorEndMark);
  }
  // The file is closed even after a failed write. The code of closing counts only when all writes
  // went well, so a failure that shows up only now still ends in false.
  const uint16_t closed = ini.Close();
  if (result == 0) result = closed;
  if (result == 0) return true;
  // The keyed text file's own texts are German and about its internals, nothing for people.
  error = N_("cannot be written");
  return false;
}

std::string ImageDifference(const FlashImage& written, const FlashImage& loaded) {
  // The texts are compared through pointers, so no value is copied, and the first that differs is
  // named by its key in the file.
  const std::pair<const char*, std::pair<const std::string*, const std::string*>> texts[] = {
      {"Generator", {&written.Generator, &loaded.Generator}},
      {"Projectname", {&written.Projectname, &loaded.Projectname}},
      {"Date", {&written.Date, &loaded.Date}},
      {"Require_Flash", {&written.Require_Flash, &loaded.Require_Flash}},
      {"Require_Product", {&written.Require_Product, &loaded.Require_Product}},
      {"Require_Variant", {&written.Require_Variant, &loaded.Require_Variant}},
      {"Require_Software", {&written.Require_Software, &loaded.Require_Software}},
      {"EnableModes", {&written.EnableModes, &loaded.EnableModes}},
  };
  for (const auto& [key, values] : texts) {
    if (*values.first != *values.second) return Format("the value of %s differs", {key});
  }
  if (written.ErasePageSize != loaded.ErasePageSize) return N_("the erase page size differs");
  if (written.EnableByMaster != loaded.EnableByMaster) return N_("EnableByMaster differs");
  // The counts must agree before the lines are compared, because the loops below run to the counts
  // of written and index both images with them.
  if (written.Areas != loaded.Areas) return N_("the number of areas differs");
  for (int32_t i = 1; i <= written.Areas; ++i) {
    const TFlashArea& a = written.Area[static_cast<size_t>(i) - 1];
    const TFlashArea& b = loaded.Area[static_cast<size_t>(i) - 1];
    if (a.Entries != b.Entries || a.Critical != b.Critical) {
      return Format("area %s's line count or critical mark differs", {std::to_string(i)});
    }
    for (int32_t j = 1; j <= a.Entries; ++j) {
      const TFlashEntry& x = a.Data[static_cast<size_t>(j) - 1];
      const TFlashEntry& y = b.Data[static_cast<size_t>(j) - 1];
      if (x.Address != y.Address || x.Bytes.View() != y.Bytes.View()) {
        return Format("area %s's line %s differs", {std::to_string(i), std::to_string(j)});
      }
    }
  }
  if (written.StorPageSize != loaded.StorPageSize) {
    return N_("the external erase page size differs");
  }
  if (written.StorCount != loaded.StorCount) return N_("the number of external lines differs");
  for (int32_t k = 0; k < written.StorCount; ++k) {
    const TStorEntry& x = written.StorEntries[static_cast<size_t>(k)];
    const TStorEntry& y = loaded.StorEntries[static_cast<size_t>(k)];
    if (x.Address != y.Address || x.Bytes.View() != y.Bytes.View()) {
      // Names the line by its key in the file: k = 5 gives D000005.
      return Format("external line D%s differs", {FormatText("%6.6d", k)});
    }
  }
  return {};
}

}  // namespace tarnock::pack
