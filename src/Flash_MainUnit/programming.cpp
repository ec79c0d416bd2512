// Programming: the checksum erase, application areas 1-3 (critical ones through the loader's
// table), the external flash store, and the reset.
#include <cmath>

#include "Flash_MainUnit/Flash_MainUnit.h"

namespace {

constexpr int kProgrammedAreas = 3;  // areas 4 and 5 are counted, never sent
constexpr int kChecksumArea = 3;     // its first page holds the application checksum
constexpr int32_t kSuperBigLines = 16;
constexpr int32_t kBigLines = 8;
constexpr uint32_t kSuperBigAlign = 256;
constexpr uint32_t kBigAlign = 128;
constexpr int64_t kStorBlockBytes = 256;
constexpr uint32_t kStorBlockSpan = 240;  // the 16th line's offset from the first
constexpr int32_t kStorBlockLines = 16;
constexpr uint16_t kTableLineBytes = 16;
constexpr int kGaugeBase = 40;
constexpr double kGaugeSpan = 940.0;
constexpr int kGaugeBeforeReset = 990;
constexpr int kGaugeDone = 1000;

constexpr uint32_t kStatusPauseMs = 500;
constexpr uint32_t kErasePauseMs = 100;
constexpr uint32_t kAssemblePauseMs = 100;
constexpr uint32_t kActivatePauseMs = 500;

// The bytes of `count` consecutive lines from `first`, joined in order.
template <class Entry>
std::string JoinLines(const Entry* first, int32_t count) {
  std::string data;
  data.reserve(static_cast<size_t>(count) * 16);
  for (int32_t i = 0; i < count; ++i) data += first[i].Bytes.View();
  return data;
}

}  // namespace

bool TForm1::FlashImageFits() const {
  if (FlashData.Areas < 0 || FlashData.Areas > kMaxAreas) return false;
  for (const TFlashArea& area : FlashData.Area) {
    if (area.Entries > kMaxAreaEntries) return false;
  }
  if (StorCount < 0 || StorCount > kMaxStorEntries) return false;
  bool applicationWrites = false;
  for (int i = 1; i <= kProgrammedAreas; ++i) {
    applicationWrites = applicationWrites || FlashData.Area[i - 1].Entries > 0;
  }
  if (applicationWrites && FlashData.ErasePageSize < 1) return false;
  if (StorEnabled && StorCount > 0 && StorPageSize < 1) return false;
  return true;
}

void TForm1::ShowFlashProgress(int32_t done, int32_t total) {
  // 940 / total first, then times done, rounded half to even (the default rounding mode).
  const double share = kGaugeSpan / total * done;
  pbFlash->SetProgress(static_cast<int>(std::nearbyint(share)) + kGaugeBase);
}

uint16_t TForm1::COMM_DO_Flash() {
  // An image the device cannot be programmed from is refused before any command is sent.
  if (!FlashImageFits()) return 1;

  bool failed = false;
  int32_t total = 0;
  int32_t done = 0;
  uint16_t tableOffset = 0;
  uint16_t tablePage = 0;
  const auto check = [&failed](uint16_t code) { failed = failed || code != 0; };

  ShowStatus("Prepare...");
  Pause(kStatusPauseMs);
  for (int i = 1; i <= FlashData.Areas; ++i) {
    // A negative count has no entries; counting it would shrink the total below done.
    if (FlashData.Area[i - 1].Entries > 0) total += FlashData.Area[i - 1].Entries;
  }
  const bool storPhase = StorEnabled && StorCount > 0;
  if (storPhase) total += StorCount;

  const TFlashArea& checksumArea = FlashData.Area[kChecksumArea - 1];
  if (checksumArea.Entries > 0) {
    ShowStatus("Application: ERASE APPLICATION CHECKSUM");
    Pause(kStatusPauseMs);
    check(COMM_FL_ErasePage(checksumArea.Data[0].Address));
  }

  const auto pageSize = static_cast<uint32_t>(FlashData.ErasePageSize);
  for (int i = 1; i <= FlashData.Areas; ++i) {
    const TFlashArea& area = FlashData.Area[i - 1];
    const int32_t entries = area.Entries;
    for (int32_t j = 1; j <= entries; ++j) {
      if (i <= kProgrammedAreas) {
        const TFlashEntry& entry = area.Data[j - 1];
        const uint16_t address = entry.Address;
        if (!area.Critical) {
          if (address % pageSize == 0) {
            ShowStatus("Application: ERASE");
            Pause(kErasePauseMs);
            check(COMM_FL_ErasePage(address));
          }
          if ((LoaderCaps & 0x02) && entries - j >= kSuperBigLines - 1 &&
              address % kSuperBigAlign == 0) {
            ShowStatus("Application: WRITE (SBB)");
            check(COMM_FL_WriteSuperBigBlockBytesAtAdress(address,
                                                          JoinLines(&entry, kSuperBigLines)));
            j += kSuperBigLines - 1;
            done += kSuperBigLines - 1;
          } else if ((LoaderCaps & 0x01) && entries - j >= kBigLines - 1 &&
                     address % kBigAlign == 0) {
            ShowStatus("Application: WRITE (BB)");
            check(COMM_FL_WriteBigBlockBytesAtAdress(address, JoinLines(&entry, kBigLines)));
            j += kBigLines - 1;
            done += kBigLines - 1;
          } else {
            ShowStatus("Application: WRITE");
            check(COMM_FL_WriteBytesAtAdress(address, std::string(entry.Bytes.View())));
          }
        } else {
          // A line that starts a page starts a new table; other lines continue the table
          // that the previous critical line (of this or an earlier area) left.
          if (address % pageSize == 0) {
            tablePage = address;
            tableOffset = 0;
          }
          ShowStatus("Application: CRITICAL ASSEMBLE");
          Pause(kAssemblePauseMs);
          check(COMM_FL_AssembleInterruptTable(tableOffset, std::string(entry.Bytes.View())));
          tableOffset = static_cast<uint16_t>(tableOffset + kTableLineBytes);
          if (tableOffset >= FlashData.ErasePageSize || j == entries) {
            ShowStatus("Application: CRITICAL ACTIVATE");
            Pause(kActivatePauseMs);
            check(COMM_FL_CopyIntTableToCodemem(tablePage));
          }
        }
      }
      ++done;
      ShowFlashProgress(done, total);
      if (failed) break;
    }
    // An area without entries is passed over: a failure before it (the checksum erase) still
    // lets the first entry of the next area with entries be handled.
    if (failed && entries > 0) break;
  }

  if (storPhase) {
    const auto storPageSize = static_cast<uint32_t>(StorPageSize);
    for (int32_t k = 0; k < StorCount; ++k) {
      ++done;
      const TStorEntry& entry = StorEntries[static_cast<size_t>(k)];
      const uint32_t address = entry.Address;
      if (address % storPageSize == 0) {
        ShowStatus("Flash: ERASE");
        check(COMM_FL_FlashErasePage(address));
      }
      const int64_t roomInPage =
          static_cast<int64_t>(StorPageSize) - static_cast<int64_t>(address % storPageSize);
      const int32_t last = k + kStorBlockLines - 1;
      if (StorBigBlock && roomInPage >= kStorBlockBytes && last <= StorCount - 1 &&
          static_cast<uint64_t>(StorEntries[static_cast<size_t>(last)].Address) ==
              static_cast<uint64_t>(address) + kStorBlockSpan) {
        ShowStatus("Flash: WRITE (BB)");
        check(COMM_FL_FlashBigBlockWriteAtAdress(address, JoinLines(&entry, kStorBlockLines)));
        k = last;
        done += kStorBlockLines - 1;
      } else {
        ShowStatus("Flash: WRITE");
        check(COMM_FL_FlashWriteAtAdress(address, std::string(entry.Bytes.View())));
      }
      ShowFlashProgress(done, total);
      if (failed) break;
    }
  }

  ShowStatus("Flash: Done");
  Pause(kStatusPauseMs);
  if (!failed) {
    pbFlash->SetProgress(kGaugeBeforeReset);
    ShowStatus("Check...");
    Pause(kStatusPauseMs);
    check(COMM_FL_ResetDevice());
    pbFlash->SetProgress(kGaugeDone);
  }
  ShowStatus("Done");
  Pause(kStatusPauseMs);
  return failed ? 1 : 0;
}
