// Cancelling a run from outside it (Ctrl-C, a station shutting down): the holder of the flag
// sets it, and the run looks at it wherever it waits.
#pragma once

#include <atomic>

namespace tarnock {

// Thrown out of a wait of the device link once its token is cancelled, and caught by the run
// that waited: it never leaves the run.
struct RunCancelled {};

class CancelToken {
 public:
  // Never cancelled.
  CancelToken() = default;
  // Cancelled once `flag` is set; `flag` must outlive the token. Safe to set from a signal
  // handler or another thread.
  explicit CancelToken(const std::atomic<bool>& flag) : flag_(&flag) {}
  bool Cancelled() const { return flag_ && flag_->load(); }
  // Throws RunCancelled when cancelled.
  void Check() const {
    if (Cancelled()) throw RunCancelled{};
  }

 private:
  const std::atomic<bool>* flag_ = nullptr;
};

}  // namespace tarnock
