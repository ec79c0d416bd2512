#include "station/heartbeat.h"

#include <chrono>
#include <string>

namespace tarnock {

HeartbeatThread::HeartbeatThread(std::unique_ptr<Heartbeats> beats,
                                 std::function<StationBeat()> now)
    : beats_(std::move(beats)), now_(std::move(now)) {
  thread_ = std::thread([this] { Beat(); });
}

HeartbeatThread::~HeartbeatThread() { End(false); }

void HeartbeatThread::Nudge() {
  {
    const std::lock_guard lock(mutex_);
    nudged_ = true;
  }
  wake_.notify_one();
}

void HeartbeatThread::Stop() { End(true); }

void HeartbeatThread::End(bool stopped) {
  {
    const std::lock_guard lock(mutex_);
    if (ending_) return;
    ending_ = true;
    stopped_ = stopped;
  }
  wake_.notify_one();
  thread_.join();
}

void HeartbeatThread::Beat() {
  std::string error;  // a beat that fails says nothing: the record shows the station quiet
  std::unique_lock lock(mutex_);
  while (!ending_) {
    nudged_ = false;
    lock.unlock();
    beats_->Beat(now_(), error);
    lock.lock();
    // A nudge during the beat brings the next one at once, with what changed meanwhile.
    wake_.wait_for(lock, std::chrono::seconds(kBeatEveryS), [this] { return nudged_ || ending_; });
  }
  if (stopped_) {
    lock.unlock();
    beats_->Stop(now_(), error);
  }
}

}  // namespace tarnock
