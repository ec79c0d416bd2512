/*
 * Turns the rows of the record into the figures of a report, in two passes over the same maps. The
 * first counts each run; the second chains the runs into devices and counts each device under its
 * first attempt's period, station and file. The chaining relies on rows in the order they started
 * and keeps pointers into the caller's vector, which must stay unchanged meanwhile. Rows of
 * devices already flashed are only totalled. The list of last devices uses the same chaining, so
 * both agree on what a device is.
 */
#include "report/report.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "image/results.h"
#include "record/run_record.h"
#include "report/report_time.h"

namespace tarnock::report {
namespace {

constexpr auto kDay = std::chrono::hours(24);

void Count(Tally& tally, const RecordedRun& run) {
  ++(run.result == 0 ? tally.passed : tally.failed);
}

// One device: the rows of its attempts, in order.
struct Device {
  std::vector<const RecordedRun*> attempts;
  const RecordedRun& First() const { return *attempts.front(); }
  const RecordedRun& Last() const { return *attempts.back(); }
};

void Count(Tally& tally, const Device& device) {
  ++tally.devices;
  // A chain can begin with a later attempt when the earlier one is not among the rows; passing
  // then is no first pass.
  if (device.First().attempt == 1 && device.First().result == 0) ++tally.firstPass;
  if (device.Last().result == 0) ++tally.finalPass;
}

// The runs' attempts chained into devices, in the order the devices started.
std::vector<Device> Devices(const std::vector<RecordedRun>& runs) {
  std::vector<Device> devices;
  // The device last seen by station and port, and by station and USB serial number.
  std::map<std::pair<std::string, std::string>, size_t> byPort, bySerial;
  for (const RecordedRun& run : runs) {
    if (run.kind == kRowAlreadyFlashed) continue;
    // Finds the device last seen under this key at the run's station, and takes it only if its
    // last attempt is the one just before: attempt 3 joins a chain that stands at 2, no other.
    const auto continued = [&](const auto& index, const std::string& key) -> std::optional<size_t> {
      const auto found = index.find({run.station, key});
      if (found == index.end() || devices[found->second].Last().attempt != run.attempt - 1) {
        return std::nullopt;
      }
      return found->second;
    };
    std::optional<size_t> device;
    if (run.attempt > 1) {
      if (!run.usbSerial.empty()) device = continued(bySerial, run.usbSerial);
      // The port decides only when the serial number is missing or new at this station. A known
      // serial number whose chain does not fit starts a new device rather than joining whatever
      // was last at the port.
      if (!device && (run.usbSerial.empty() || !bySerial.count({run.station, run.usbSerial}))) {
        device = continued(byPort, run.port);
      }
    }
    if (!device) {
      device = devices.size();
      devices.emplace_back();
    }
    devices[*device].attempts.push_back(&run);
    // The newest device takes over its port and serial number, so later retries are matched
    // against it and not an earlier one.
    byPort[{run.station, run.port}] = *device;
    if (!run.usbSerial.empty()) bySerial[{run.station, run.usbSerial}] = *device;
  }
  return devices;
}

// The closing message on one line.
std::string OneLine(std::string text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the CR of a CR LF pair, so the pair gives one blank and not two.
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
  // Equal counts go to the text first in sort order, as max_element keeps the first largest.
  const auto most =
      std::max_element(recorded.begin(), recorded.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  return most == recorded.end() ? "" : OneLine(most->first);
}

std::string Covers(const RecordRange& range) {
  // The bounds must be times that ParseRecordTime accepts, as its result is dereferenced at once.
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
  // The cast keeps this from being an integer division, which would turn 19 of 20 into 0 instead
  // of 0.95.
  return static_cast<double>(passed) / Runs();
}

std::optional<double> Tally::FirstPassYield() const {
  if (devices == 0) return std::nullopt;
  return static_cast<double>(firstPass) / devices;
}

std::optional<double> Tally::FinalYield() const {
  if (devices == 0) return std::nullopt;
  return static_cast<double>(finalPass) / devices;
}

Report Compute(const std::vector<RecordedRun>& runs, const RecordRange& range) {
  Report report;
  report.range = range;
  report.covers = Covers(range);
  report.hourly = Hourly(runs, range);
  std::map<std::string, Tally> periods, stations;
  std::map<std::pair<std::string, std::string>, Tally> files;
  struct Failure {
    int devices = 0;
    int retried = 0;
    std::map<std::string, int> texts;  // as recorded, with how often
  };
  std::map<int, Failure> failures;
  std::vector<double> durations;
  // 2026-12-17, or 2026-12-17 08:00: in time order as texts.
  const auto period = [&](const RecordedRun& run) {
    const std::string day = run.started.substr(0, 10);
    return report.hourly ? day + " " + run.started.substr(11, 2) + ":00" : day;
  };
  for (const RecordedRun& run : runs) {
    if (run.kind == kRowAlreadyFlashed) {
      ++report.alreadyFlashed;
      continue;
    }
    Count(report.total, run);
    Count(periods[period(run)], run);
    Count(stations[run.station], run);
    Count(files[{run.fileSha256, run.signer}], run);
    if (run.result != 0) ++failures[run.result].texts[run.resultText];
    durations.push_back(run.durationS);
    if (run.attempt > 1) ++report.retryRuns;
  }
  // The first attempt was counted in the pass above, so these keys exist already and no new
  // period, station or file appears. In a daily report a retry after midnight leaves its run in
  // the new day but its device in the old one.
  for (const Device& device : Devices(runs)) {
    const RecordedRun& first = device.First();
    Count(report.total, device);
    Count(periods[period(first)], device);
    Count(stations[first.station], device);
    Count(files[{first.fileSha256, first.signer}], device);
    if (device.attempts.size() > 1) ++report.retriedDevices;
    // Leaves out the last attempt, which is counted below: results 5, 5, 0 give code 5 two retried
    // and no device.
    for (size_t i = 0; i + 1 < device.attempts.size(); ++i) {
      if (device.attempts[i]->result != 0) ++failures[device.attempts[i]->result].retried;
    }
    if (device.Last().result != 0) ++failures[device.Last().result].devices;
  }
  for (const auto& [start, tally] : periods) report.periods.push_back({start, tally});
  for (const auto& [station, tally] : stations) report.stations.push_back({station, tally});
  for (const auto& [file, tally] : files) report.files.push_back({file.first, file.second, tally});
  for (const auto& [code, failure] : failures) {
    report.failures.push_back(
        {code, failure.devices, failure.retried, CodeText(code, failure.texts)});
  }
  // The map delivers the failures by code, and the stable sort keeps that order where both counts
  // are equal.
  std::stable_sort(report.failures.begin(), report.failures.end(),
                   [](const FailureTally& a, const FailureTally& b) {
                     return std::tie(a.devices, a.retried) > std::tie(b.devices, b.retried);
                   });
  if (!durations.empty()) {
    std::sort(durations.begin(), durations.end());
    const size_t n = durations.size();
    report.medianS = n % 2 ? durations[n / 2] : (durations[n / 2 - 1] + durations[n / 2]) / 2;
    // 20 runs give (1900 + 99) / 100 = 19, so index 18; a single run gives rank 1, index 0.
    report.p95S = durations[(95 * n + 99) / 100 - 1];  // the rank ceil(0.95 n), in integers
  }
  return report;
}

std::vector<DeviceResult> LastDevices(const std::vector<RecordedRun>& runs, size_t count) {
  const std::vector<Device> devices = Devices(runs);
  std::vector<DeviceResult> last;
  for (auto device = devices.rbegin(); device != devices.rend() && last.size() < count; ++device) {
    const RecordedRun& first = device->First();
    // Place and time come from the first attempt, serial number and outcome from the last, as a
    // retry may have moved to another port.
    last.push_back({first.started, first.station, first.port, device->Last().usbSerial,
                    static_cast<int>(device->attempts.size()), device->Last().result,
                    OneLine(device->Last().resultText)});
  }
  return last;
}

}  // namespace tarnock::report
