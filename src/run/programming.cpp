// Programming: the checksum erase, application areas 1-3 (critical ones through the loader's
// table), the external flash store, and the reset.
#include <cmath>

#include "common/translate.h"
#include "image/results.h"
#include "link/line_timing.h"
#include "link/loader_features.h"
#include "run/run.h"

namespace {

constexpr int kChecksumArea = 3;  // its first page holds the application checksum
constexpr int32_t kSuperBigLines = 16;
constexpr int32_t kBigLines = 8;
constexpr uint32_t kSuperBigAlign = 256;
constexpr uint32_t kBigAlign = 128;
constexpr uint32_t kAnyAlign = 1;  // an external block may start at any address
constexpr int32_t kStorBlockLines = 16;
constexpr uint16_t kTableLineBytes = 16;

constexpr uint8_t kFullLine = 16;

// Whether `count` lines from `first` are one stretch of memory: each 16 bytes long, at
// first's address, + 16, + 32, ... A block writes its bytes contiguously from the first
// address, so any other table would land in the wrong places.
template <class Entry>
bool ConsecutiveFullLines(const Entry* first, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (first[i].Bytes.Length != kFullLine ||
        static_cast<uint64_t>(first[i].Address) !=
            static_cast<uint64_t>(first->Address) + static_cast<uint64_t>(i) * kFullLine) {
      return false;
    }
  }
  return true;
}

// The bytes of `count` consecutive lines from `first`, joined in order.
template <class Entry>
std::string JoinLines(const Entry* first, int32_t count) {
  std::string data;
  data.reserve(static_cast<size_t>(count) * kFullLine);
  for (int32_t i = 0; i < count; ++i) data += first[i].Bytes.View();
  return data;
}

// Whether `lines` table lines from `first` (`left` of them remain, `first` included) make
// one block at an `align`-aligned address that stays inside the erase page of its first line:
// only that line is tested for a page start, so a page starting inside the block would be
// written unerased.
template <class Entry>
bool FormsBlock(const Entry* first, int32_t left, int32_t lines, uint32_t align,
                uint32_t pageSize) {
  const uint64_t bytes = static_cast<uint64_t>(lines) * kFullLine;
  return left >= lines && first->Address % align == 0 &&
         first->Address % pageSize + bytes <= pageSize && ConsecutiveFullLines(first, lines);
}

}  // namespace

void tarnock::Run::ShowFlashProgress(int32_t done, int32_t total) {
  // The span over total first, then times done, rounded half to even (the default rounding
  // mode).
  const double share = static_cast<double>(kGaugeProgrammingSpan) / total * done;
  SetGauge(static_cast<int>(std::nearbyint(share)) + kGaugeProgramming);
}

uint16_t tarnock::Run::Flash(const LoaderCapabilities& caps) {
  // The run refuses such an image before it opens the port; a caller that skipped the
  // check still gets no command sent.
  if (!ImageProblems().empty()) return tarnock::kFlashFailed;

  bool failed = false;
  int32_t total = 0;
  int32_t done = 0;
  uint16_t tableOffset = 0;
  uint16_t tablePage = 0;
  const auto check = [&failed](uint16_t code) { failed = failed || code != 0; };

  ShowStatus(N_("Prepare..."));
  Pause(tarnock::kStepPauseMs);
  for (int i = 1; i <= image_->Areas; ++i) {
    // A negative count has no entries; counting it would shrink the total below done.
    if (image_->Area[i - 1].Entries > 0) total += image_->Area[i - 1].Entries;
  }
  const bool storPhase = caps.storEnabled && image_->StorCount > 0;
  if (storPhase) total += image_->StorCount;

  const TFlashArea& checksumArea = image_->Area[kChecksumArea - 1];
  if (checksumArea.Entries > 0) {
    ShowStatus(N_("Application: ERASE APPLICATION CHECKSUM"));
    Pause(tarnock::kStepPauseMs);
    check(link_.COMM_FL_ErasePage(checksumArea.Data[0].Address));
  }

  const auto pageSize = static_cast<uint32_t>(image_->ErasePageSize);
  for (int i = 1; i <= image_->Areas; ++i) {
    const TFlashArea& area = image_->Area[i - 1];
    const int32_t entries = area.Entries;
    for (int32_t j = 1; j <= entries; ++j) {
      if (i <= kProgrammedAreas) {
        const TFlashEntry& entry = area.Data[j - 1];
        const uint16_t address = entry.Address;
        if (!area.Critical) {
          if (address % pageSize == 0) {
            ShowStatus(N_("Application: ERASE"));
            Pause(tarnock::kShortPauseMs);
            check(link_.COMM_FL_ErasePage(address));
          }
          // A block only from lines that make one stretch inside one page; otherwise the
          // next smaller write, so every line lands where it belongs and every page start
          // gets its erase.
          const int32_t left = entries - j + 1;
          if ((caps.caps & tarnock::kCapsSuperBigBlocks) &&
              FormsBlock(&entry, left, kSuperBigLines, kSuperBigAlign, pageSize)) {
            ShowStatus(N_("Application: WRITE (SBB)"));
            check(link_.COMM_FL_WriteSuperBigBlockBytesAtAdress(address,
                                                                JoinLines(&entry, kSuperBigLines)));
            j += kSuperBigLines - 1;
            done += kSuperBigLines - 1;
          } else if ((caps.caps & tarnock::kCapsBigBlocks) &&
                     FormsBlock(&entry, left, kBigLines, kBigAlign, pageSize)) {
            ShowStatus(N_("Application: WRITE (BB)"));
            check(link_.COMM_FL_WriteBigBlockBytesAtAdress(address, JoinLines(&entry, kBigLines)));
            j += kBigLines - 1;
            done += kBigLines - 1;
          } else {
            ShowStatus(N_("Application: WRITE"));
            check(link_.COMM_FL_WriteBytesAtAdress(address, std::string(entry.Bytes.View())));
          }
        } else {
          // A line that starts a page starts a new table; INI_ImageProblems made sure that
          // every other line continues it in order.
          if (address % pageSize == 0) {
            tablePage = address;
            tableOffset = 0;
          }
          ShowStatus(N_("Application: CRITICAL ASSEMBLE"));
          Pause(tarnock::kShortPauseMs);
          check(link_.COMM_FL_AssembleInterruptTable(tableOffset, std::string(entry.Bytes.View())));
          tableOffset = static_cast<uint16_t>(tableOffset + kTableLineBytes);
          if (tableOffset >= image_->ErasePageSize || j == entries) {
            ShowStatus(N_("Application: CRITICAL ACTIVATE"));
            Pause(tarnock::kStepPauseMs);
            check(link_.COMM_FL_CopyIntTableToCodemem(tablePage));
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
    const auto storPageSize = static_cast<uint32_t>(image_->StorPageSize);
    for (int32_t k = 0; k < image_->StorCount; ++k) {
      ++done;
      const TStorEntry& entry = image_->StorEntries[static_cast<size_t>(k)];
      const uint32_t address = entry.Address;
      if (address % storPageSize == 0) {
        ShowStatus(N_("Flash: ERASE"));
        check(link_.COMM_FL_FlashErasePage(address));
      }
      if (caps.storBigBlock &&
          FormsBlock(&entry, image_->StorCount - k, kStorBlockLines, kAnyAlign, storPageSize)) {
        ShowStatus(N_("Flash: WRITE (BB)"));
        check(
            link_.COMM_FL_FlashBigBlockWriteAtAdress(address, JoinLines(&entry, kStorBlockLines)));
        k += kStorBlockLines - 1;
        done += kStorBlockLines - 1;
      } else {
        ShowStatus(N_("Flash: WRITE"));
        check(link_.COMM_FL_FlashWriteAtAdress(address, std::string(entry.Bytes.View())));
      }
      ShowFlashProgress(done, total);
      if (failed) break;
    }
  }

  ShowStatus(N_("Flash: Done"));
  Pause(tarnock::kStepPauseMs);
  if (!failed) {
    SetGauge(kGaugeBeforeReset);
    ShowStatus(N_("Check..."));
    Pause(tarnock::kStepPauseMs);
    check(link_.COMM_FL_ResetDevice());
    SetGauge(kGaugeDone);
  }
  ShowStatus(N_("Done"));
  Pause(tarnock::kStepPauseMs);
  return failed ? tarnock::kFlashFailed : 0;
}
