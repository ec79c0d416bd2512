/*
 * Builds SQL text from the column tables, so that a column's name, type and constraints are
 * written in one place for both stores. A ColumnDialect supplies what differs: the type words,
 * indexed by ColumnType, and which version member of RecordColumn to compare. The functions only
 * return text, and running it is up to the caller.
 */
#include "record/record_columns.h"

#include <algorithm>
#include <cstring>

namespace tarnock {

std::string RecordColumnList() {
  std::string list;
  for (const RecordColumn& column : kRecordColumns) {
    if (Carried(column)) list += (list.empty() ? "" : ", ") + std::string(column.name);
  }
  return list;
}

std::vector<std::string> ColumnStatements(const ColumnDialect& dialect, int version) {
  const auto type = [&](const RecordColumn& column) {
    return std::string(dialect.types[static_cast<size_t>(column.type)]);
  };
  std::vector<std::string> statements;
  if (version > 1) {
    for (const RecordColumn& column : kRecordColumns) {
      // The member pointer picks the store's own numbering: version 2 gives row_id and sent for
      // the file, but signer for a server. A version that adds no column gives an empty list.
      if (column.*dialect.version == version) {
        statements.push_back(dialect.addColumn + std::string(column.name) + " " + type(column));
      }
    }
    return statements;
  }
  // One column a line, the types aligned, as people read the table's definition back.
  size_t width = 0;
  for (const RecordColumn& column : kRecordColumns) {
    width = std::max(width, std::strlen(column.name));
  }
  std::string table;
  for (const RecordColumn& column : kRecordColumns) {
    if (column.*dialect.version != 1) continue;
    std::string name = column.name;
    // Pads to the longest name of all versions, so "id" takes 11 characters, as file_sha256 does.
    name.resize(width, ' ');
    table += (table.empty() ? "" : ",\n") + ("  " + name + " " + type(column)) +
             (column.notNull ? " NOT NULL" : "") + (column.unique ? " UNIQUE" : "");
  }
  statements.push_back("CREATE TABLE IF NOT EXISTS runs (\n" + table + "\n)");
  return statements;
}

std::string StationTableSql(const ColumnDialect& dialect, const char* table) {
  // One column a line, the types aligned, as the record's table is made.
  size_t width = 0;
  for (const StationColumn& column : kStationColumns) {
    width = std::max(width, std::strlen(column.name));
  }
  std::string columns;
  for (const StationColumn& column : kStationColumns) {
    std::string name = column.name;
    name.resize(width, ' ');
    columns += "  " + name + " " + dialect.types[static_cast<size_t>(column.type)] +
               (column.notNull ? " NOT NULL" : "") + ",\n";
  }
  // The key that a beat's ON CONFLICT (station, ports) relies on.
  return "CREATE TABLE IF NOT EXISTS " + std::string(table) + " (\n" + columns +
         "  PRIMARY KEY (station, ports)\n)";
}

}  // namespace tarnock
