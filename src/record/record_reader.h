// Reading the record of runs back, for reports: the rows that started within a range of time,
// from the SQLite file or the PostgreSQL server, alike from either.
#pragma once

#include <string>
#include <vector>

namespace tarnock {

// What a report needs of a row. Texts as the record keeps them; NULL reads as empty.
struct RecordedRun {
  std::string started;  // UTC, ISO 8601 with milliseconds, as the file writes it
  std::string station;
  std::string port;
  std::string usbSerial;
  std::string fileSha256;
  std::string signer;
  int result = 0;
  std::string resultText;
  double durationS = 0;
  int attempt = 1;
  std::string kind;
};

// The rows to read: started at or after `since` and before `until`, each the record's form of
// a UTC time (2026-12-17T07:00:00.000Z); empty for no bound.
struct RecordRange {
  std::string since;
  std::string until;
};

// The rows of the record at `target` (a file, or a server URI as OpenResultStore takes it) in
// `range`, in the order they started. False with the reason in `error` when the record cannot
// be read: no such file, not a record, a table of another version, a server away.
bool ReadRecord(const std::string& target, const RecordRange& range, std::vector<RecordedRun>& runs,
                std::string& error);

}  // namespace tarnock
