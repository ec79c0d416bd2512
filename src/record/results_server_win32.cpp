// The Windows program keeps its record in SQLite files only.
#include "record/results_server.h"

namespace tarnock {
namespace {

constexpr const char* kRecordsToFileOnly =
    "the Windows program records to an SQLite file only, not to a PostgreSQL server";
constexpr const char* kReadsFileOnly =
    "the Windows program reads an SQLite file only, not a PostgreSQL server";

// OpenServerHeartbeats has no error to fill, so the reason comes from Write, at each beat.
class NoServerHeartbeats final : public Heartbeats {
 protected:
  bool Write(const StationBeat&, bool, std::string& error) override {
    error = kRecordsToFileOnly;
    return false;
  }
};

}  // namespace

// OpenResultStore passes this nullptr and its reason straight on, so no SQLite file is opened in
// the server's place.
std::unique_ptr<ResultStore> OpenServerStore(const std::string&, std::string& error) {
  error = kRecordsToFileOnly;
  return nullptr;
}

bool ReadServerRows(const std::string&, const RecordRange&, std::vector<RowTexts>&,
                    std::string& error) {
  error = kReadsFileOnly;
  return false;
}

std::string ShownServerUri(const std::string& uri) {
  return uri.substr(0, uri.find("://") + 3) + "...";
}

std::unique_ptr<Heartbeats> OpenServerHeartbeats(const std::string&) {
  return std::make_unique<NoServerHeartbeats>();
}

// Leaves the caller's rows as they were, as ReadServerRows does.
bool ReadServerStations(const std::string&, std::vector<RowTexts>&, std::string& error) {
  error = kReadsFileOnly;
  return false;
}

}  // namespace tarnock
