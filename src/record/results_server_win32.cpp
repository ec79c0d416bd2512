// The Windows program keeps its record in SQLite files only.
#include "record/results_server.h"

namespace tarnock {

std::unique_ptr<ResultStore> OpenServerStore(const std::string&, std::string& error) {
  error = "the Windows program records to an SQLite file only, not to a PostgreSQL server";
  return nullptr;
}

bool ReadServerRows(const std::string&, const RecordRange&, std::vector<RowTexts>&,
                    std::string& error) {
  error = "the Windows program reads an SQLite file only, not a PostgreSQL server";
  return false;
}

std::string ShownServerUri(const std::string& uri) {
  return uri.substr(0, uri.find("://") + 3) + "...";
}

}  // namespace tarnock
