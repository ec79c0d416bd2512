// Rows and columns for the tests of the record of runs.
#pragma once

#include <string>
#include <vector>

#include "record/record_columns.h"
#include "record/run_record.h"

namespace tarnock::test {

// A run that passed (`result` 0) or was refused before the device check read anything: what
// it did not learn stays empty.
inline tarnock::RunRecord RecordRow(const std::string& port, int result) {
  tarnock::RunRecord row;
  row.started = "2024-05-06T07:08:09.123Z";
  row.ended = "2024-05-06T07:08:21.456Z";
  row.station = "bench-3";
  row.port = port;
  row.result = result;
  row.text = result == 0 ? "Flash was successful"
                         : "Tarnock (00206): This flashfile does not\nsupport your device.";
  row.durationS = 12.333;
  return row;
}

// A run that passed and learnt everything a row holds.
inline tarnock::RunRecord FullRecordRow(const std::string& port) {
  tarnock::RunRecord row = RecordRow(port, 0);
  row.byId = "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0";
  row.usbSerial = "A50285BI";
  row.project = "Demo Meter 1.2";
  row.fileSha256 = std::string(64, 'a');
  row.signer = "37E6620F18C2E81F";
  row.enableMode = 5;
  row.device = DeviceVersions{"03", "1234", "01", "01"};
  row.detail = "line one\nline two";
  return row;
}

// kRecordColumns in the order a store's table has them, `version` picking the store's: each
// version's columns after those of the versions before it.
inline std::vector<RecordColumn> InTableOrder(int RecordColumn::*version) {
  std::vector<RecordColumn> columns;
  for (int added = 1; added <= LatestColumnVersion(version); ++added) {
    for (const RecordColumn& column : kRecordColumns) {
      if (column.*version == added) columns.push_back(column);
    }
  }
  return columns;
}

// Whether a store declares `column` NOT NULL: where the column came with the table.
inline bool DeclaredNotNull(const RecordColumn& column, int RecordColumn::*version) {
  return column.notNull && column.*version == 1;
}

}  // namespace tarnock::test
