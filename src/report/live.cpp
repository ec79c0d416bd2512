/*
 * Reads the line's present state from the record and renders it as one JSON text. ReadLineNow
 * gathers the stations and today's runs in locals and replaces the caller's LineNow only when both
 * reads worked. LiveJson takes its stations and runs from that LineNow, so after a failed read it
 * still gives the last good data, with the error beside it.
 */
#include "report/live.h"

#include <chrono>
#include <ctime>

#include "record/run_record.h"
#include "report/report.h"
#include "report/report_json.h"
#include "report/report_time.h"

namespace tarnock::report {
namespace {

const char* StateName(StationState state) {
  switch (state) {
    case StationState::kWorking:
      return "working";
    case StationState::kIdle:
      return "idle";
    case StationState::kQuiet:
      return "quiet";
    case StationState::kStopped:
      return "stopped";
  }
  return "";
}

// The start of this machine's day, in the record's form: the line's today is the local one.
std::string TodayStart() {
  // Taken anew at each read, so the range moves on at local midnight while the page stays open.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  // Windows' localtime_s takes the result first and the time second, the reverse of localtime_r.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return RecordTime(*ParseBound(day, false));
}

}  // namespace

void ReadLineNow(const std::string& target, LineNow& now) {
  const RecordRange range{TodayStart(), ""};
  std::vector<StationBeat> stations;
  std::vector<RecordedRun> today;
  std::string error;
  if (!ReadStations(target, stations, error) || !ReadRecord(target, range, today, error)) {
    // An empty error means that the read worked, so a failure without a reason needs a text of its
    // own. readAt stays that of the last good read.
    now.error = error.empty() ? "it cannot be read" : error;
    return;
  }
  // Replaces every field at once, in the order LineNow declares them; the empty second one clears
  // an earlier failure.
  now = {UtcNow(), "", std::move(stations), std::move(today), range};
}

std::string LiveJson(const LineNow& now, const std::string& target) {
  Json document;
  document["record"] = ShownTarget(target);
  document["read_at"] = TextOrNull(now.readAt);
  document["error"] = TextOrNull(now.error);
  // Set before the loop so that a record without stations gives [] and not a missing key.
  document["stations"] = Json::array();
  for (const StationBeat& station : now.stations) {
    Json item = {{"station", station.station},
                 {"ports", station.ports},
                 {"state", StateName(StateOf(station))},
                 {"started", station.started},
                 {"beat", station.beat},
                 {"stopped", TextOrNull(station.stopped)}};
    // Without a hash the whole file entry is null, even if a project is known.
    item["file"] = station.fileSha256.empty() ? Json()
                                              : Json{{"sha256", station.fileSha256},
                                                     {"project", TextOrNull(station.project)}};
    item["release"] = station.releaseId ? Json(station.releaseId) : Json();
    item["line"] = TextOrNull(station.line);
    item["in_flight"] = station.inFlight;
    item["passed"] = station.passed;
    item["failed"] = station.failed;
    item["already_flashed"] = station.alreadyFlashed;
    document["stations"].push_back(item);
  }
  // Uses the range stored with the runs, not today's: after midnight, a failed read still reports
  // the day its runs belong to.
  document["today"] = ReportDocument(Compute(now.today, now.range));
  document["devices"] = Json::array();
  for (const DeviceResult& device : LastDevices(now.today, kLastDevices)) {
    document["devices"].push_back({{"started", device.started},
                                   {"station", device.station},
                                   {"port", device.port},
                                   {"usb_serial", TextOrNull(device.usbSerial)},
                                   {"attempts", device.attempts},
                                   {"result", device.result},
                                   {"text", device.text}});
  }
  // A text that is no UTF-8 (a record written by other hands) shows U+FFFD where it breaks.
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarnock::report
