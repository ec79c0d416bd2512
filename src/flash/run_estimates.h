// The estimates behind the time left on the console: a run of the process's flash file through
// each enable mode, in virtual time against a simulated device.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "estimate/run_estimate.h"
#include "image/flash_image.h"

namespace tarnock {

// A mode's estimate is made on a thread of its own the first time a run's loader answers
// through that mode, so that the run's frames never wait for it, and is then shared by every
// run of the process. Destroying them waits for those under way (a fraction of a second each).
class RunEstimates {
 public:
  explicit RunEstimates(std::shared_ptr<const FlashFile> file) : file_(std::move(file)) {}

  // What a run through enable mode `mode` costs, ready once made: nullptr when the file gives
  // no run to estimate (it cannot be loaded, or the estimated run reached no loader or failed).
  using Estimate = std::shared_future<std::shared_ptr<const RunEstimate>>;
  Estimate For(uint16_t mode);

 private:
  const std::shared_ptr<const FlashFile> file_;
  std::mutex mutex_;
  std::map<uint16_t, Estimate> estimates_;
};

}  // namespace tarnock
