// One flash of a port as the programs follow it: the run's events in UTF-8, a message's text
// and detail as lists of lines, the time the run has left. The console's faces and the
// library's callback are both told through RunEvents, by the same observer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ENUM/port_source.h"
#include "estimate/time_left.h"
#include "flash/run_estimates.h"
#include "run/run_observer.h"

namespace tarnock {

// What one flash of a port tells, in the order it happens, from the thread that flashes. Texts
// are UTF-8 and English, as the run composed them; texts from outside (the flash file, device
// replies) as they came. `leftS`: the seconds the run has left, known from its loader's answer
// on until it ends.
class RunEvents {
 public:
  virtual ~RunEvents() = default;
  // The flash file's signature verified with the trusted key `keyId`; its trusted comment.
  virtual void Signed(const std::string& keyId, const std::string& trustedComment) = 0;
  virtual void Project(const std::string& name) = 0;
  virtual void Device(const DeviceVersions& device) = 0;
  virtual void Status(const std::string& text, int gauge, int percent,
                      std::optional<int> leftS) = 0;
  virtual void Progress(int gauge, int percent, std::optional<int> leftS) = 0;
  // The closing message, a failure when `error`.
  virtual void Message(bool error, const std::vector<std::string>& text,
                       const std::vector<std::string>& detail) = 0;
  // A failure line of the flash's own after the run (interrupted, the row not recorded).
  virtual void Note(const std::string& text) = 0;
  // Attempt `attempt` of `attempts` starts after a pause of `pauseS` seconds.
  virtual void Attempt(int attempt, int attempts, int pauseS) = 0;
  // The next attempt goes to the port `port`: the device came back there, as `by` shows it, with
  // this serial number or USB path `mark`.
  virtual void Followed(const std::string& port, SameDeviceBy by, const std::string& mark) = 0;
};

// The observer of one run that tells its events: texts in UTF-8, the gauge once the run has
// set a status of its own, and the time left once its loader answered and the estimate for that
// mode is ready (from `estimates`; none without).
class EventsObserver final : public RunObserver {
 public:
  EventsObserver(RunEvents& events, RunEstimates* estimates)
      : events_(events), estimates_(estimates) {}

  void Status(const std::string& text, int gauge, int percent) override;
  void Progress(int gauge, int percent) override;
  void FileSigned(const std::string& keyId, const std::string& trustedComment) override;
  void ProjectLoaded(const std::string& name) override;
  void LoaderAnswered(uint16_t mode) override;
  void DeviceFound(const DeviceVersions& device) override;
  void Message(MessageKind kind, const std::string& text, const std::string& detail) override;
  void Finished(const RunOutcome& outcome) override;

 private:
  // The seconds left at `gauge`; nullopt before the loader answered, after the run ended, and
  // while the estimate is not ready.
  std::optional<int> LeftS(int gauge);

  RunEvents& events_;
  RunEstimates* const estimates_;
  RunEstimates::Estimate estimate_;  // the answering mode's, until it is ready
  std::optional<TimeLeft> timeLeft_;
  std::chrono::steady_clock::time_point answeredAt_;
  bool statusShown_ = false;
};

// `text` (the run's byte string, lines ending in CR LF or LF) as UTF-8 lines.
std::vector<std::string> TextLines(const std::string& text);

}  // namespace tarnock
