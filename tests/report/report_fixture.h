// A day and a half on two lines, recorded through the record's own code, and the figures a
// report on it must show, counted by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "record/run_record.h"

namespace tarnock::test {

inline const std::string kFileA(64, 'a');  // signed by kSigner
inline const std::string kFileB(64, 'b');  // unsigned
inline constexpr const char* kSigner = "37E6620F18C2E81F";
inline constexpr const char* kInterruptedText = "The run was interrupted.";

struct FixtureRow {
  const char* started;
  const char* station;
  const char* port;
  const char* serial;
  const std::string* file;  // nullptr: none loaded
  int result;
  double durationS;
  int attempt;
  bool alreadyFlashed;
};

// Rows 3, 8 and 9 are retries (devices S02 and S05); row 6 is a device passed over; row 11
// loaded no file; row 13 starts the next day.
inline const FixtureRow kFixture[] = {
    {"2026-12-16T09:10:00.000Z", "line-1", "ttyUSB0", "S01", &kFileA, 0, 10.0, 1, false},
    {"2026-12-16T09:20:00.000Z", "line-1", "ttyUSB1", "S02", &kFileA, 203, 4.0, 1, false},
    {"2026-12-16T09:21:00.000Z", "line-1", "ttyUSB1", "S02", &kFileA, 0, 11.0, 2, false},
    {"2026-12-16T14:00:00.000Z", "line-2", "ttyUSB0", "S03", &kFileB, 206, 3.0, 1, false},
    {"2026-12-17T08:05:00.000Z", "line-1", "ttyUSB0", "S04", &kFileA, 0, 12.0, 1, false},
    {"2026-12-17T08:15:00.000Z", "line-1", "ttyUSB0", "S01", &kFileA, 0, 0.0, 1, true},
    {"2026-12-17T08:30:00.000Z", "line-2", "ttyUSB0", "S05", &kFileB, 206, 2.5, 1, false},
    {"2026-12-17T08:31:00.000Z", "line-2", "ttyUSB0", "S05", &kFileB, 206, 2.5, 2, false},
    {"2026-12-17T08:33:00.000Z", "line-2", "ttyUSB0", "S05", &kFileB, 0, 13.0, 3, false},
    {"2026-12-17T10:00:00.000Z", "line-2", "ttyUSB1", "S06", &kFileB, 0, 9.0, 1, false},
    {"2026-12-17T10:40:00.000Z", "line-1", "ttyUSB0", "", nullptr, 201, 0.2, 1, false},
    {"2026-12-17T23:59:59.999Z", "line-1", "ttyUSB0", "S07", &kFileA, 130, 5.0, 1, false},
    {"2026-12-18T00:00:00.000Z", "line-1", "ttyUSB0", "S08", &kFileA, 0, 8.0, 1, false},
};

inline RunRecord FixtureRecord(const FixtureRow& row) {
  RunRecord record;
  record.started = row.started;
  record.ended = row.started;
  record.station = row.station;
  record.port = row.port;
  record.usbSerial = row.serial;
  if (row.file) record.fileSha256 = *row.file;
  if (row.file == &kFileA) record.signer = kSigner;
  record.result = row.result;
  record.text = row.result == 0 ? "Flash was successful"
                : row.result == 130
                    ? kInterruptedText
                    : "Tarnock (" + std::to_string(row.result) + "): as the run said";
  record.durationS = row.durationS;
  record.attempt = row.attempt;
  if (row.alreadyFlashed) record.kind = kRowAlreadyFlashed;
  return record;
}

// Adds every fixture row to `store`.
inline void AddFixture(ResultStore& store) {
  for (const FixtureRow& row : kFixture) {
    std::string error;
    EXPECT_TRUE(store.Add(FixtureRecord(row), error)) << error;
  }
}

}  // namespace tarnock::test
