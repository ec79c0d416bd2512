/*
 * Passes a run's observer calls on to RunEvents, with texts in UTF-8 and the seconds left.
 * LoaderAnswered notes the time and asks for the answering mode's estimate; LeftS, called with
 * each status and progress told, turns it into a TimeLeft once it is ready; Finished drops both.
 * Progress is held back until the first Status.
 */
#include "flash/run_events.h"

#include <cmath>
#include <sstream>

#include "vcl/codepage.h"

namespace tarnock {

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(vcl::FaceText(text));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void EventsObserver::Status(const std::string& text, int gauge, int percent) {
  statusShown_ = true;
  events_.Status(vcl::FaceText(text), gauge, percent, LeftS(gauge));
}

void EventsObserver::Progress(int gauge, int percent) {
  if (statusShown_) events_.Progress(gauge, percent, LeftS(gauge));
}

void EventsObserver::LoaderAnswered(uint16_t mode) {
  answeredAt_ = std::chrono::steady_clock::now();
  if (estimates_) estimate_ = estimates_->For(mode);
}

std::optional<int> EventsObserver::LeftS(int gauge) {
  // Only looked at, never waited for: the run's next frame must not wait.
  if (estimate_.valid() &&
      estimate_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    // A nullptr estimate leaves timeLeft_ unset, so no time is told. The future is dropped in both
    // cases and not looked at again.
    if (const auto& estimate = estimate_.get()) timeLeft_.emplace(*estimate);
    estimate_ = {};
  }
  if (!timeLeft_) return std::nullopt;
  // Counted from the loader's answer, not from when the estimate was ready, so a late estimate
  // still starts at the right point. LeftMs is rounded to whole seconds: 1499 ms gives 1, 1500 ms
  // gives 2.
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - answeredAt_;
  return static_cast<int>(std::lround(timeLeft_->LeftMs(gauge, elapsed.count()) / 1000));
}

void EventsObserver::FileSigned(const std::string& keyId, const std::string& trustedComment) {
  events_.Signed(keyId, vcl::FaceText(trustedComment));
}

void EventsObserver::ProjectLoaded(const std::string& name) {
  events_.Project(vcl::FaceText(name));
}

void EventsObserver::DeviceFound(const DeviceVersions& device) {
  events_.Device({vcl::FaceText(device.loader), vcl::FaceText(device.product),
                  vcl::FaceText(device.variant), vcl::FaceText(device.software)});
}

void EventsObserver::Message(MessageKind kind, const std::string& text, const std::string& detail) {
  events_.Message(kind == MessageKind::Error, TextLines(text), TextLines(detail));
}

void EventsObserver::Finished(const RunOutcome& /*outcome*/) {
  estimate_ = {};
  timeLeft_.reset();
}

}  // namespace tarnock
