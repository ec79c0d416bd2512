// The line as it is now, as the live page shows it: every station's last word, today's report
// and today's last devices, read from the record of runs again and again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/heartbeats.h"
#include "record/record_reader.h"

namespace tarnock::report {

// How many of today's devices the page lists, the latest first.
inline constexpr size_t kLastDevices = 20;

struct LineNow {
  std::string readAt;  // when the last read that worked was made (the record's form); empty: none
  std::string error;   // why the last read failed; empty: it worked
  std::vector<StationBeat> stations;
  std::vector<RecordedRun> today;  // the runs that started since the local day began
  RecordRange range;               // today's, as read
};

// Reads the record at `target` (a file, or a server URI as OpenResultStore takes it) into
// `now`. When it cannot be read, `now` keeps what the last read gave and `error` says why.
void ReadLineNow(const std::string& target, LineNow& now);

// The document the page polls (docs/line.md: The live page), for the record at `target`.
std::string LiveJson(const LineNow& now, const std::string& target);

}  // namespace tarnock::report
