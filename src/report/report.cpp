#include "report/report.h"

#include <algorithm>
#include <map>
#include <set>

#include "image/results.h"
#include "record/run_record.h"
#include "report/report_time.h"

namespace tarnock::report {
namespace {

constexpr auto kDay = std::chrono::hours(24);

void Count(Tally& tally, const RecordedRun& run) {
  ++(run.result == 0 ? tally.passed : tally.failed);
}

// The closing message on one line.
std::string OneLine(std::string text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
  }
  return line;
}

// The text of `code`: the table's for a code it holds, else what the record says most often.
std::string CodeText(int code, const std::map<std::string, int>& recorded) {
  for (const RunResultRow& row : RunResults()) {
    if (row.code == code) return OneLine(RunResultText(row.code));
  }
  const auto most =
      std::max_element(recorded.begin(), recorded.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  return most == recorded.end() ? "" : OneLine(most->first);
}

std::string Covers(const RecordRange& range) {
  const auto shown = [](const std::string& time) { return ShownTime(*ParseRecordTime(time)); };
  if (!range.since.empty() && !range.until.empty()) {
    return "runs started from " + shown(range.since) + " to before " + shown(range.until);
  }
  if (!range.since.empty()) return "runs started from " + shown(range.since) + " on";
  if (!range.until.empty()) return "runs started before " + shown(range.until);
  return "every run on record";
}

bool Hourly(const std::vector<RecordedRun>& runs, const RecordRange& range) {
  if (!range.since.empty() && !range.until.empty()) {
    return *ParseRecordTime(range.until) - *ParseRecordTime(range.since) <= kDay;
  }
  return !runs.empty() && std::all_of(runs.begin(), runs.end(), [&](const RecordedRun& run) {
    return run.started.substr(0, 10) == runs.front().started.substr(0, 10);
  });
}

}  // namespace

std::optional<double> Tally::Yield() const {
  if (Runs() == 0) return std::nullopt;
  return static_cast<double>(passed) / Runs();
}

Report Compute(const std::vector<RecordedRun>& runs, const RecordRange& range) {
  Report report;
  report.range = range;
  report.covers = Covers(range);
  report.hourly = Hourly(runs, range);
  std::map<std::string, Tally> periods, stations;
  std::map<std::pair<std::string, std::string>, Tally> files;
  std::map<int, std::pair<int, std::map<std::string, int>>> failures;  // count, texts
  std::set<std::string> retried;
  std::vector<double> durations;
  for (const RecordedRun& run : runs) {
    if (run.kind == kRowAlreadyFlashed) {
      ++report.alreadyFlashed;
      continue;
    }
    Count(report.total, run);
    // 2026-12-17, or 2026-12-17 08:00: in time order as texts.
    const std::string day = run.started.substr(0, 10);
    Count(periods[report.hourly ? day + " " + run.started.substr(11, 2) + ":00" : day], run);
    Count(stations[run.station], run);
    Count(files[{run.fileSha256, run.signer}], run);
    if (run.result != 0) {
      auto& [count, texts] = failures[run.result];
      ++count;
      ++texts[run.resultText];
    }
    durations.push_back(run.durationS);
    if (run.attempt > 1) {
      ++report.retryRuns;
      retried.insert(run.usbSerial.empty() ? run.station + "\n" + run.port : run.usbSerial);
    }
  }
  report.retriedDevices = static_cast<int>(retried.size());
  for (const auto& [start, tally] : periods) report.periods.push_back({start, tally});
  for (const auto& [station, tally] : stations) report.stations.push_back({station, tally});
  for (const auto& [file, tally] : files) report.files.push_back({file.first, file.second, tally});
  for (const auto& [code, failure] : failures) {
    report.failures.push_back({code, failure.first, CodeText(code, failure.second)});
  }
  std::stable_sort(report.failures.begin(), report.failures.end(),
                   [](const FailureTally& a, const FailureTally& b) { return a.count > b.count; });
  if (!durations.empty()) {
    std::sort(durations.begin(), durations.end());
    const size_t n = durations.size();
    report.medianS = n % 2 ? durations[n / 2] : (durations[n / 2 - 1] + durations[n / 2]) / 2;
    report.p95S = durations[(95 * n + 99) / 100 - 1];  // the rank ceil(0.95 n), in integers
  }
  return report;
}

}  // namespace tarnock::report
