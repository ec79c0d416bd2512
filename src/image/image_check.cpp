// Whether a loaded flash image can be programmed as the file means it: decided before the
// port is opened, so a refused file never leaves a device half programmed in its loader.
#include <algorithm>

#include "common/translate.h"
#include "fBin/fBin.h"
#include "image/flash_image.h"

namespace {

constexpr uint32_t kTableLineBytes = 16;

std::string Decimal(int64_t number) { return std::to_string(number); }
std::string Hex(uint32_t address) { return FormatText("0x%04X", address); }

// The loader's table takes the lines of a critical page at offsets 0, 16, 32, ... from the
// page start, and starts a new page only at a line that starts one; anything else puts a
// line where it does not belong, or leaves a page uncopied. `area` is critical, `pageSize`
// at least 1.
void CheckCriticalArea(int number, const TFlashArea& area, uint32_t pageSize,
                       std::vector<std::string>& problems) {
  uint32_t next = 0;  // where the table puts the next line, as an address
  for (int32_t j = 1; j <= area.Entries; ++j) {
    const TFlashEntry& line = area.Data[j - 1];
    const uint32_t address = line.Address;
    const uint32_t offset = address % pageSize;
    if (j == 1 && offset != 0) {
      problems.push_back(tarnock::Format(
          "area %s is critical, but its first line %s does not start an erase page of %s bytes",
          {Decimal(number), Hex(address), Decimal(pageSize)}));
      return;
    }
    // A page is complete once the table's next place starts a page; then any page may follow.
    const bool pageComplete = next % pageSize == 0;
    if (j > 1 && address != next && !(pageComplete && offset == 0)) {
      problems.push_back(tarnock::Format(
          "area %s is critical, but its line %s at %s does not follow the line "
          "before it at %s",
          {Decimal(number), Decimal(j), Hex(address), Hex(area.Data[j - 2].Address)}));
      return;
    }
    if (offset + line.Bytes.Length > pageSize) {
      problems.push_back(tarnock::Format(
          "area %s is critical, but its line %s at %s crosses the end of its erase page of "
          "%s bytes",
          {Decimal(number), Decimal(j), Hex(address), Decimal(pageSize)}));
      return;
    }
    next = address + kTableLineBytes;
  }
}

}  // namespace

namespace tarnock {

std::vector<std::string> ImageProblems(const FlashImage& image) {
  std::vector<std::string> problems;
  if (image.Areas < 0 || image.Areas > kMaxAreas) {
    problems.push_back(Format("the file has %s areas, but 0 to %s are possible",
                              {Decimal(image.Areas), Decimal(kMaxAreas)}));
  }
  for (int i = 1; i <= kMaxAreas; ++i) {
    const int32_t entries = image.Area[i - 1].Entries;
    if (entries > kMaxAreaEntries) {
      problems.push_back(Format("area %s has %s lines, but at most %s are possible",
                                {Decimal(i), Decimal(entries), Decimal(kMaxAreaEntries)}));
    }
  }
  if (image.StorCount < 0 || image.StorCount > kMaxStorEntries) {
    problems.push_back(Format("the file has %s external lines, but 0 to %s are possible",
                              {Decimal(image.StorCount), Decimal(kMaxStorEntries)}));
  }
  if (!problems.empty()) return problems;  // the checks below walk the tables

  bool applicationLines = false;
  for (int i = 1; i <= kProgrammedAreas; ++i) {
    applicationLines = applicationLines || image.Area[i - 1].Entries > 0;
  }
  if (applicationLines && image.ErasePageSize < 1) {
    problems.push_back(Format("the erase page size is %s bytes, but areas 1 to 3 have lines",
                              {Decimal(image.ErasePageSize)}));
  } else if (applicationLines) {
    const int programmed = std::min(image.Areas, kProgrammedAreas);
    for (int i = 1; i <= programmed; ++i) {
      const TFlashArea& area = image.Area[i - 1];
      if (area.Critical) {
        CheckCriticalArea(i, area, static_cast<uint32_t>(image.ErasePageSize), problems);
      }
    }
  }
  if (image.StorCount > 0 && image.StorPageSize < 1) {
    problems.push_back(
        Format("the external erase page size is %s bytes, but the file has %s external lines",
               {Decimal(image.StorPageSize), Decimal(image.StorCount)}));
  }
  if (image.StorFirstEndMark >= 0 && image.StorFirstEndMark < image.StorCount) {
    problems.push_back(
        Format("the external key %s is an end mark, but the last end mark counts %s external "
               "lines, so its slot would be programmed",
               {FormatText("D%06d", image.StorFirstEndMark), Decimal(image.StorCount)}));
  }
  return problems;
}

}  // namespace tarnock
