// The report as one JSON document; its fields are listed in docs/line.md (Reports).
#include <nlohmann/json.hpp>

#include "report/report.h"
#include "report/report_json.h"

namespace tarnock::report {
namespace {

// Json() is null, so a reader can tell a yield that does not exist from a yield of 0.
Json NumberOrNull(std::optional<double> number) { return number ? Json(*number) : Json(); }

// `object` with the tally's fields added: the runs', and the devices' in an object of their own.
Json WithTally(Json object, const Tally& tally) {
  object["runs"] = tally.Runs();
  object["passed"] = tally.passed;
  object["failed"] = tally.failed;
  object["yield"] = NumberOrNull(tally.Yield());
  // In an object of its own because the device counts use the names "passed" and "failed" again.
  object["devices"] = {{"count", tally.devices},
                       {"first_pass", tally.firstPass},
                       {"passed", tally.finalPass},
                       {"failed", tally.FailedDevices()},
                       {"first_pass_yield", NumberOrNull(tally.FirstPassYield())},
                       {"final_yield", NumberOrNull(tally.FinalYield())}};
  return object;
}

}  // namespace

Json ReportDocument(const Report& report) {
  Json document;
  document["range"] = {{"since", TextOrNull(report.range.since)},
                       {"until", TextOrNull(report.range.until)},
                       {"covers", report.covers}};
  // The totals go to the top level, beside the range already set: WithTally adds to the copy it is
  // handed and returns it.
  document = WithTally(document, report.total);
  document["already_flashed"] = report.alreadyFlashed;
  document["period"] = report.hourly ? "hour" : "day";
  // Made an array first, as are the lists below, so that a report without rows writes an empty
  // list and not null.
  document["periods"] = Json::array();
  for (const PeriodTally& period : report.periods) {
    // A list holding one pair whose first half is a string becomes an object, so each entry has
    // the start and its tally's fields side by side.
    document["periods"].push_back(WithTally({{"start", period.start}}, period.tally));
  }
  document["failures"] = Json::array();
  for (const FailureTally& failure : report.failures) {
    document["failures"].push_back({{"code", failure.code},
                                    {"devices", failure.devices},
                                    {"retried", failure.retried},
                                    {"text", failure.text}});
  }
  document["stations"] = Json::array();
  for (const StationTally& station : report.stations) {
    document["stations"].push_back(WithTally({{"station", station.station}}, station.tally));
  }
  document["files"] = Json::array();
  for (const FileTally& file : report.files) {
    document["files"].push_back(WithTally(
        {{"sha256", TextOrNull(file.sha256)}, {"signer", TextOrNull(file.signer)}}, file.tally));
  }
  // Both are null when the report has no runs to measure.
  document["duration_s"] = {{"median", NumberOrNull(report.medianS)},
                            {"p95", NumberOrNull(report.p95S)}};
  // "runs" counts second and later attempts, "devices" those with more than one: a device done at
  // its third attempt adds 2 and 1.
  document["retries"] = {{"runs", report.retryRuns}, {"devices", report.retriedDevices}};
  return document;
}

std::string RenderJson(const Report& report) {
  // A text that is no UTF-8 (a record written by other hands) shows U+FFFD where it breaks.
  return ReportDocument(report).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tarnock::report
