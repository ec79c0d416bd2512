// A station says it is alive: its row in the record, beaten on a thread of its own at once,
// every kBeatEveryS seconds and whenever a run starts or ends, so that a page sees work at once
// and no run and no port watch ever waits for the record.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "record/heartbeats.h"

namespace tarnock {

class HeartbeatThread {
 public:
  // Beats what `now` tells (called on the beat thread) through `beats`. A beat that fails is
  // let go: the next one tries again, and the station goes on.
  HeartbeatThread(std::unique_ptr<Heartbeats> beats, std::function<StationBeat()> now);
  // Ends the thread; without Stop before, the row keeps no stopped time, as a killed station's.
  ~HeartbeatThread();
  HeartbeatThread(const HeartbeatThread&) = delete;
  HeartbeatThread& operator=(const HeartbeatThread&) = delete;

  // Asks for a beat now: a run started or ended. Only wakes the beat thread.
  void Nudge();
  // The last beat, which says the station stopped cleanly; then the thread ends.
  void Stop();

 private:
  void Beat();
  void End(bool stopped);

  const std::unique_ptr<Heartbeats> beats_;
  const std::function<StationBeat()> now_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool nudged_ = false;
  bool ending_ = false;
  bool stopped_ = false;  // the last beat says the station stopped
  std::thread thread_;
};

}  // namespace tarnock
