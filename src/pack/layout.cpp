/*
 * Cuts the packer's collected bytes into lines of at most 16 bytes and fills the flash image's
 * tables with them. ForEachLine does the cutting for both kinds of memory: PlaceApplication runs
 * it once for each area, PlaceExternal once over the whole external range. WholeArea makes the
 * single area when none was given, so it has to run before PlaceApplication. The image gets the
 * full line counts even when a table is too short, so that a later check can see it.
 */
#include "pack/layout.h"

#include <algorithm>

#include "common/translate.h"
#include "fBin/fBin.h"

namespace tarnock::pack {

namespace {

constexpr uint64_t kLineBytes = 16;

// Hands `line(address, bytes)` each line of `memory`'s bytes from `first` to `last`, in
// address order: runs of consecutive bytes, cut at every 16-byte boundary.
template <class LineFn>
void ForEachLine(const Memory& memory, uint64_t first, uint64_t last, LineFn line) {
  const auto& chunks = memory.Chunks();
  std::string run;  // consecutive bytes from `start`, not yet handed out
  uint64_t start = 0;
  const auto flush = [&] {
    for (size_t at = 0; at < run.size();) {
      // Takes bytes up to the next 16-byte boundary. A run from 0x1008 to 0x1025 gives 8 bytes at
      // 0x1008, 16 at 0x1010 and 6 at 0x1020.
      const uint64_t address = start + at;
      const size_t take = std::min<uint64_t>(kLineBytes - address % kLineBytes, run.size() - at);
      line(address, std::string_view(run).substr(at, take));
      at += take;
    }
    run.clear();
  };
  auto it = chunks.upper_bound(first);
  if (it != chunks.begin()) --it;  // the chunk before may reach into the range
  for (; it != chunks.end() && it->first <= last; ++it) {
    const Chunk& chunk = it->second;
    if (chunk.End() <= first) continue;
    const uint64_t from = std::max(chunk.address, first);
    const uint64_t to = std::min(chunk.End() - 1, last);
    // Chunks that touch are joined into one run, so the border between them does not cut a line; a
    // gap hands out the run and starts a new one.
    if (!run.empty() && from != start + run.size()) flush();
    if (run.empty()) start = from;
    run.append(chunk.bytes, from - chunk.address, to - from + 1);
  }
  flush();
}

// The number of the area that holds `address`, 0 when none does.
int AreaOf(const std::vector<Area>& areas, uint64_t address) {
  for (size_t i = 0; i < areas.size(); ++i) {
    if (address >= areas[i].first && address <= areas[i].last) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

std::string AreaText(int number, const Area& area) {
  return FormatText("%d=%04X-%04X", number, area.first, area.last);
}

std::optional<Area> WholeArea(const Memory& app, std::string& error) {
  error.clear();
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  for (const auto& [address, chunk] : app.Chunks()) {
    // Chunks come in address order, so one that starts right after the last run extends it:
    // 0000-00FF and 0100-01FF make one run, while a next chunk at 0300 opens another.
    if (runs.empty() || runs.back().second + 1 != address) runs.emplace_back(address, address);
    runs.back().second = chunk.End() - 1;
  }
  if (runs.empty()) return std::nullopt;
  if (runs.size() > 1) {
    std::string list;
    for (size_t i = 0; i < runs.size(); ++i) {
      list += (i ? ", " : "") + app.Range(runs[i].first, runs[i].second);
    }
    error = Format(Localized("the application data is not one run of bytes (%s); give each part "
                             "its area with --area N=START-END"),
                   {list});
    return std::nullopt;
  }
  return Area{static_cast<uint32_t>(runs[0].first), static_cast<uint32_t>(runs[0].second), false};
}

bool PlaceApplication(const Memory& app, const std::vector<Area>& areas, FlashImage& image,
                      std::string& error) {
  for (const auto& [address, chunk] : app.Chunks()) {
    // Walk the chunk area by area; the first byte no area holds is the error.
    for (uint64_t at = address; at < chunk.End();) {
      if (const int number = AreaOf(areas, at)) {
        // Jumps past the whole area at once. The 64-bit sum cannot wrap, even for an area that
        // ends at the top 32-bit address.
        at = uint64_t{areas[static_cast<size_t>(number) - 1].last} + 1;
        continue;
      }
      uint64_t to = chunk.End() - 1;
      for (const Area& area : areas) {
        // Ends the reported range before the next area. For bytes 0000-2FFF and areas 0000-0FFF
        // and 2000-2FFF, the range named is 1000-1FFF.
        if (area.first > at) to = std::min<uint64_t>(to, area.first - 1);
      }
      std::string list;
      for (size_t i = 0; i < areas.size(); ++i) {
        list += (i ? ", " : "") + AreaText(static_cast<int>(i) + 1, areas[i]);
      }
      error = chunk.origin.Text() + ": " +
              Format(Localized("bytes %s lie outside every area (%s)"), {app.Range(at, to), list});
      return false;
    }
  }
  // All lines are gathered here first, so that the image stays unchanged if an area turns out to
  // hold no data.
  std::vector<std::vector<TFlashEntry>> lines(areas.size());
  for (size_t i = 0; i < areas.size(); ++i) {
    ForEachLine(app, areas[i].first, areas[i].last, [&](uint64_t address, std::string_view bytes) {
      TFlashEntry entry;
      entry.Address = static_cast<uint16_t>(address);
      entry.Bytes.Assign(bytes);
      lines[i].push_back(entry);
    });
    if (lines[i].empty()) {
      error = Format(Localized("--area %s holds no data"),
                     {AreaText(static_cast<int>(i) + 1, areas[i])});
      return false;
    }
  }
  image.Areas = static_cast<int32_t>(areas.size());
  for (size_t i = 0; i < areas.size(); ++i) {
    TFlashArea& area = image.Area[i];
    area.Critical = areas[i].critical;
    area.Entries = static_cast<int32_t>(lines[i].size());
    const size_t kept = std::min<size_t>(lines[i].size(), area.Data.size());
    std::copy_n(lines[i].begin(), kept, area.Data.begin());
  }
  return true;
}

void PlaceExternal(const Memory& ext, FlashImage& image) {
  int32_t count = 0;
  ForEachLine(ext, 0, kExtBytes - 1, [&](uint64_t address, std::string_view bytes) {
    if (count < kMaxStorEntries) {
      TStorEntry& entry = image.StorEntries[static_cast<size_t>(count)];
      entry.Address = static_cast<uint32_t>(address);
      entry.Bytes.Assign(bytes);
    }
    // Counts past the table's end too, so StorCount tells how many lines there really are.
    ++count;
  });
  image.StorCount = count;
  image.StorFirstEndMark = count;
}

}  // namespace tarnock::pack
