// The station's rounds: which ports it flashes, the runs under way on threads of their own,
// and what it has done since it started. How a run flashes and how the station shows it is its
// face's: the console gives it both.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ENUM/port_source.h"

namespace tarnock {

// What a station has done since it started.
struct StationTotals {
  int passed = 0;
  int failed = 0;          // interrupted runs included
  int alreadyFlashed = 0;  // devices passed over, neither passed nor failed
  double elapsedS = 0;
  // Devices that passed, per hour since the start: the line's yield, which failures lower.
  double PerHour() const { return elapsedS > 0 ? passed * 3600 / elapsedS : 0; }
  // "passed 12, failed 1, 120 passed per hour, 0:06:00 since start", with "already flashed 2"
  // after the failures once a device was passed over.
  std::string Text() const;
};

// Whether the station flashes `port`: with `patterns`, when one matches its name, its by-id
// link (either as a whole path or its file name), or its USB vendor:product; without, every
// port of kind Usb or Simulator (an announced simulator's), never a built-in UART.
bool IsStationPort(const PortInfo& port, const std::vector<std::string>& patterns);

// The runs under way, each on a thread of its own, and the totals of those that ended.
class StationRuns {
 public:
  // Flashes `port` as the `index`th run of the station; returns its exit status (0 passed), or
  // nullopt when it passed the device over as already flashed.
  using Flash = std::function<std::optional<int>(const std::string& port, size_t index)>;
  // A run has ended; the totals with it. Called from the run's thread.
  using Done = std::function<void(const std::string& port, size_t index, const StationTotals&)>;
  // Whether runs may start now: a station that follows its line waits for a release it can
  // flash.
  using IsReady = std::function<bool()>;
  StationRuns(Flash flash, Done done, IsReady ready = nullptr)
      : flash_(std::move(flash)), done_(std::move(done)), ready_(std::move(ready)) {}
  ~StationRuns() { JoinAll(); }

  void Start(const std::string& port);
  bool Ready() const { return !ready_ || ready_(); }
  bool Running(const std::string& port);
  // The ports whose run ended since the last call.
  std::vector<std::string> Ended();
  // Waits until every run under way has ended.
  void JoinAll();
  StationTotals Totals();
  // How many runs are under way.
  int InFlight();

 private:
  StationTotals TotalsLocked() const;
  void Run(const std::string& port, size_t index);

  const Flash flash_;
  const Done done_;
  const IsReady ready_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::thread> running_;  // by port; a finished one until Ended()
  std::vector<std::string> ended_;
  size_t next_ = 0;
  StationTotals totals_;
};

// Flashes every device that appears and IsStationPort takes with `patterns` under one of its
// names, once per appearance, until `stop` is set; a device that appears while the runs are not
// Ready waits until they are. An appearance is told by PortAppearance: listed under several
// names, it has one run, under PreferredPortName, and is done under all of them until it goes
// (or is plugged in anew, though the list was not read while it was away).
void WatchPorts(const std::vector<std::string>& patterns, StationRuns& runs,
                const std::atomic<bool>& stop);

// Flashes `ports`, all at once, at each line read from `input` while the runs are Ready; "q",
// the input's end or `stop` ends. `say` tells the user what Enter does.
void FlashRounds(const std::vector<std::string>& ports, StationRuns& runs, std::istream& input,
                 const std::function<void(const std::string&)>& say, const std::atomic<bool>& stop);

}  // namespace tarnock
