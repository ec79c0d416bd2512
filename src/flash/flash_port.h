// One flash of a port, as the console starts it for each --port, the station for each device
// and the library for its caller: the run on the machine's clock and comm API, told through
// RunEvents, run again from the start after a failure worth another attempt.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ENUM/port_source.h"
#include "flash/run_estimates.h"
#include "flash/run_events.h"
#include "run/run.h"

namespace tarnock {

// The most retries a flash takes: the last of them waits about 17 minutes.
inline constexpr int kMaxRetries = 10;

// Whether an attempt at a device that ended with exit status `status` is worth another: a
// failure of the line (programming, activation, the loader's version or feature query, or the
// port lost on the way), never a refusal by the device check or of the file, a text that is no
// number, a cancel, or an attempt whose row could not be recorded.
bool WorthAnotherAttempt(int status, bool portLost, bool recorded);

// The pause before attempt `attempt` (from 2): 2 s, twice as long before each further one.
std::chrono::milliseconds RetryPause(int attempt);

// The exit status of a run that ended with `outcome`: its result code, kConversionError or
// kInterrupted.
int ExitStatus(const RunOutcome& outcome);

// What exit status `status` means, in English: success, the console's own statuses, else the
// result code's text (RunResultText).
std::string ExitStatusText(int status);

// What a caller does around each attempt of a flash, on the flashing thread.
class AttemptHooks {
 public:
  virtual ~AttemptHooks() = default;
  // Attempt `attempt` is about to run `run` on `clock` (for a trace of its line) on `port`: its
  // name as the attempt opens it (Name), and what the port list showed of it before the run.
  virtual void Started(int /*attempt*/, const PortInfo& /*port*/, Run& /*run*/,
                       Clock& /*clock*/) {}
  // Attempt `attempt` ended with exit status `status`; false when it could not be recorded,
  // which ends the flash.
  virtual bool Ended(int /*attempt*/, int /*status*/, const RunOutcome& /*outcome*/) {
    return true;
  }
};

// The port of `ports` that `name` stands for: by its name, its by-id link, or the device both
// lead to; an empty one when none is listed.
PortInfo FindPort(const std::vector<PortInfo>& ports, const std::string& name);
PortInfo FindPort(PortSource& source, const std::string& name);

// Where the device `device` is now, that was on the port `name`, as `source` lists the ports:
// `name` while it holds the device, or while the device is found nowhere else; else the port
// that holds it now (SameDevice), which `events` are told of: an adapter unplugged while its old
// name was still held comes back under another.
std::string FollowDevice(PortSource& source, const PortInfo& device, const std::string& name,
                         RunEvents& events);

// A flash file read once, whose bytes each attempt checks and flashes, with the estimates of
// its runs (for the time left).
struct ReadOnce {
  std::shared_ptr<const FlashFile> file;    // nullptr: it could not be read; each run says so
  std::shared_ptr<RunEstimates> estimates;  // nullptr without a file
};

// The flash file `file` (its bytes, when given) or the one at `path`, read once.
ReadOnce ReadFlashOnce(const std::string& path, std::shared_ptr<const FlashFile> file = nullptr);

// What a flash is given. `port` empty: the window's own choice, the first port of its list.
// `file`: where each attempt takes its image (the bytes read once, or the file's name) and the
// keys its signature is checked against. `estimates`: for the time left; none without.
struct FlashRequest {
  std::string port;
  RunFile file;
  int retries = 0;  // 0 to kMaxRetries
  RunEstimates* estimates = nullptr;
};

// How a flash ended: the exit status of its last attempt (kInterrupted when `stop` ended a pause
// between attempts), that attempt's outcome, and the port it ran on.
struct FlashEnd {
  int status = 0;
  int attempts = 0;
  std::string port;
  RunOutcome outcome;
};

// Flashes as FlashRequest says: each attempt a Run with a cancel token on `stop`, up to
// `retries` attempts after the first, each after RetryPause and on the port where the device is
// then (FollowDevice); `stop` is looked at wherever a
// run or a pause waits, and the port is released whichever way it ends.
FlashEnd FlashWithRetries(const FlashRequest& request, RunEvents& events,
                          const std::atomic<bool>& stop, AttemptHooks* hooks = nullptr);

}  // namespace tarnock
