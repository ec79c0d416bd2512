/*
 * Starts a run for each device that should be flashed and counts how the runs end. WatchPorts
 * finds devices by reading the port list, and FlashRounds takes a fixed list of ports at each
 * Enter; both hand them to StationRuns, which gives each run a thread. A finished run puts its
 * port in ended_, and its thread stays in running_ until Ended joins it. mutex_ guards both
 * containers and the totals, and is not held while flash_ or done_ runs.
 */
#include "station/station.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "common/translate.h"
#include "station/glob.h"
#include "station/port_watch.h"

namespace tarnock {
namespace {

namespace fs = std::filesystem;

// How often the station looks for a stop and for runs that ended.
constexpr int kWakeMs = 250;
// How often it reads the port list without a sign of change, in case a change went unseen.
constexpr int kRescanMs = 2000;

// One device of the port list under every name it is listed by.
struct ListedDevice {
  std::string appearance;  // PortAppearance of its names
  std::vector<PortInfo> names;
};

// The devices of `ports`, in the order their first names are listed. A name that leads to no
// device is left out: the kernel lists a port a moment before udev makes its node, and the
// node's arrival brings another look.
std::vector<ListedDevice> ListedDevices(const std::vector<PortInfo>& ports) {
  std::vector<ListedDevice> devices;
  for (const PortInfo& port : ports) {
    std::string appearance = PortAppearance(port.Name);
    if (appearance.empty()) continue;
    // Names with equal appearances belong to one device, so a port listed under two names gives
    // one entry with two names, and later one run.
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const ListedDevice& d) {
      return d.appearance == appearance;
    });
    if (device == devices.end()) {
      devices.push_back({std::move(appearance), {port}});
    } else {
      device->names.push_back(port);
    }
  }
  return devices;
}

}  // namespace

std::string StationTotals::Text() const {
  // The fraction is cut off: 3725.9 s becomes 3725, shown as 1:02:05.
  const long seconds = static_cast<long>(elapsedS);
  char perHour[32], since[32];
  std::snprintf(perHour, sizeof perHour, "%.0f", PerHour());
  std::snprintf(since, sizeof since, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  if (alreadyFlashed > 0) {
    return Format("passed %s, failed %s, already flashed %s, %s passed per hour, %s since start",
                  {std::to_string(passed), std::to_string(failed), std::to_string(alreadyFlashed),
                   perHour, since});
  }
  return Format("passed %s, failed %s, %s passed per hour, %s since start",
                {std::to_string(passed), std::to_string(failed), perHour, since});
}

bool IsStationPort(const PortInfo& port, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return port.Kind == PortKind::Usb || port.Kind == PortKind::Simulator;
  const std::string texts[] = {port.Name, fs::path(port.Name).filename().string(), port.ById,
                               fs::path(port.ById).filename().string(), port.UsbId};
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      // A port without a by-id link or USB id has empty texts here; they are skipped, so that a
      // pattern that matches empty text does not take it.
      if (!text.empty() && GlobMatch(pattern, text)) return true;
    }
  }
  return false;
}

// `port` must have no entry left in running_: assigning over a thread not yet joined ends the
// program. WatchPorts asks Running first, and FlashRounds calls JoinAll between rounds. The lock
// also keeps a very short run from reporting its end before its entry is stored.
void StationRuns::Start(const std::string& port) {
  const std::lock_guard lock(mutex_);
  const size_t index = next_++;
  running_[port] = std::thread([this, port, index] { Run(port, index); });
}

bool StationRuns::Running(const std::string& port) {
  const std::lock_guard lock(mutex_);
  return running_.count(port) > 0;
}

std::vector<std::string> StationRuns::Ended() {
  std::vector<std::pair<std::string, std::thread>> ended;
  {
    const std::lock_guard lock(mutex_);
    for (const std::string& port : ended_) {
      ended.emplace_back(port, std::move(running_[port]));
      running_.erase(port);
    }
    ended_.clear();
  }
  std::vector<std::string> ports;
  for (auto& [port, thread] : ended) {
    // Joined without the lock: the run may still be in done_, which would wait forever if it asked
    // for Totals while this thread held the mutex.
    thread.join();
    ports.push_back(port);
  }
  return ports;
}

void StationRuns::JoinAll() {
  std::unique_lock lock(mutex_);
  // Each port in ended_ still has its entry in running_, so equal sizes mean that no run is
  // flashing; with no runs at all both are 0 and the wait ends at once. Ended then joins the
  // threads, so done_ has returned for each run before JoinAll does.
  changed_.wait(lock, [this] { return ended_.size() == running_.size(); });
  lock.unlock();
  Ended();
}

StationTotals StationRuns::Totals() {
  const std::lock_guard lock(mutex_);
  return TotalsLocked();
}

int StationRuns::InFlight() {
  const std::lock_guard lock(mutex_);
  // Ended runs not yet collected are still in running_: three entries with one of them ended make
  // two.
  return static_cast<int>(running_.size() - ended_.size());
}

// The caller holds mutex_. The elapsed time is set in the returned copy only.
StationTotals StationRuns::TotalsLocked() const {
  StationTotals totals = totals_;
  totals.elapsedS =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  return totals;
}

void StationRuns::Run(const std::string& port, size_t index) {
  const std::optional<int> status = flash_(port, index);
  StationTotals totals;
  {
    const std::lock_guard lock(mutex_);
    ++(!status ? totals_.alreadyFlashed : *status == 0 ? totals_.passed : totals_.failed);
    // Taken under the same lock as the count, so done_ gets totals that include this run and no
    // half-made change of another.
    totals = TotalsLocked();
    ended_.push_back(port);
  }
  done_(port, index, totals);
  changed_.notify_all();
}

void WatchPorts(const std::vector<std::string>& patterns, StationRuns& runs,
                const std::atomic<bool>& stop) {
  const auto source = MakeSystemPortSource();
  const auto watch = MakePortWatch();
  std::set<std::string> done;                  // appearances whose run ended, still listed
  std::map<std::string, std::string> running;  // by appearance: the name its run goes by
  auto lastScan = std::chrono::steady_clock::now() - std::chrono::hours(1);
  bool changed = true;
  while (!stop.load()) {
    for (const std::string& port : runs.Ended()) {
      // Runs report a port name, while `done` goes by appearance, so the name is traced back to
      // the appearance it was started for.
      const auto run = std::find_if(running.begin(), running.end(),
                                    [&](const auto& entry) { return entry.second == port; });
      if (run != running.end()) {
        done.insert(run->first);
        running.erase(run);
      }
      changed = true;  // it may have gone while its run ended
    }
    const auto now = std::chrono::steady_clock::now();
    if (changed || now - lastScan >= std::chrono::milliseconds(kRescanMs)) {
      lastScan = now;
      const auto devices = ListedDevices(source->ListPorts().value_or(std::vector<PortInfo>{}));
      // Forgetting a device that left the list is what lets it be flashed again when it comes
      // back.
      std::erase_if(done, [&](const std::string& appearance) {
        return std::none_of(devices.begin(), devices.end(), [&](const ListedDevice& device) {
          return device.appearance == appearance;
        });
      });
      for (const ListedDevice& device : devices) {
        const bool taken =
            std::any_of(device.names.begin(), device.names.end(),
                        [&](const PortInfo& port) { return IsStationPort(port, patterns); });
        // Ready is asked last, only for a device that would otherwise start. One turned away here
        // is not recorded, so a later scan tries it again.
        if (!taken || done.count(device.appearance) || running.count(device.appearance) ||
            !runs.Ready()) {
          continue;
        }
        const std::string name = PreferredPortName(device.names);
        // Say a device is unplugged during its run and another appears under the same name: its
        // appearance is new, but the name is busy. The end of the old run sets `changed`, and that
        // pass starts the new device.
        if (runs.Running(name)) continue;  // the name's former device is still being flashed
        running[device.appearance] = name;
        runs.Start(name);
      }
    }
    // The short wait also bounds how long a stop or an ended run goes unnoticed. Runs still under
    // way at a stop are left to JoinAll or the destructor of StationRuns.
    changed = watch->Wait(kWakeMs);
  }
}

void FlashRounds(const std::vector<std::string>& ports, StationRuns& runs, std::istream& input,
                 const std::function<void(const std::string&)>& say,
                 const std::atomic<bool>& stop) {
  std::string names;
  for (const std::string& port : ports) names += (names.empty() ? "" : ", ") + port;
  for (std::string line; !stop.load();) {
    say(Format("Press Enter to flash %s; q and Enter to end.", {names}));
    // `stop` is looked at again because it may have been set while the read was blocking.
    if (!std::getline(input, line) || line == "q" || stop.load()) break;
    if (!runs.Ready()) continue;
    for (const std::string& port : ports) runs.Start(port);
    // The next prompt comes only after the slowest port is done, and by then each port is free to
    // start again.
    runs.JoinAll();
  }
}

}  // namespace tarnock
