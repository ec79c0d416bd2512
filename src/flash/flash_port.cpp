#include "flash/flash_port.h"

#include <algorithm>
#include <thread>

#include "ENUM/ENUM.h"
#include "ENUM/port_source.h"
#include "common/exit_status.h"
#include "common/translate.h"
#include "fDateTime/fDateTime.h"
#include "fSyncSer32/comm_api.h"
#include "image/results.h"
#include "vcl/codepage.h"

namespace tarnock {
namespace {

// The pause before the second attempt; each further one waits twice as long as the one before.
constexpr std::chrono::milliseconds kFirstRetryPause{2000};
// How often a pause looks at its stop flag.
constexpr std::chrono::milliseconds kPauseStep{50};

// Waits `length`, or until `stop` is set; false when it was.
bool Pause(std::chrono::milliseconds length, const std::atomic<bool>& stop) {
  const auto end = std::chrono::steady_clock::now() + length;
  while (!stop.load()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds::zero()) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kPauseStep));
  }
  return false;
}

}  // namespace

PortInfo FindPort(const std::vector<PortInfo>& ports, const std::string& name) {
  const std::string identity = PortIdentity(name);
  for (const PortInfo& port : ports) {
    if (port.Name == name || (!port.ById.empty() && port.ById == name)) return port;
    if (!identity.empty() && PortIdentity(port.Name) == identity) return port;
  }
  return {};
}

PortInfo FindPort(PortSource& source, const std::string& name) {
  return FindPort(source.ListPorts().value_or(std::vector<PortInfo>{}), name);
}

std::string FollowDevice(PortSource& source, const PortInfo& device, const std::string& name,
                         RunEvents& events) {
  const std::vector<PortInfo> ports = source.ListPorts().value_or(std::vector<PortInfo>{});
  if (SameDevice(device, FindPort(ports, name)) != SameDeviceBy::None) return name;
  const PortInfo* now = FindSameDevice(ports, device);
  if (now == nullptr) return name;
  const SameDeviceBy by = SameDevice(device, *now);
  events.Followed(now->Name, by,
                  by == SameDeviceBy::UsbSerial ? device.SerialNumber : device.UsbPath);
  return now->Name;
}

bool WorthAnotherAttempt(int status, bool portLost, bool recorded) {
  const bool lineFailed = status == kFlashFailed || status == kActivationFailed ||
                          status == kVersionQueryFailed || status == kFeatureQueryFailed;
  // A cancel releases the port as a lost one would be, but it means stop.
  return recorded && status != 0 && status != kInterrupted && status != kConversionError &&
         (lineFailed || portLost);
}

std::chrono::milliseconds RetryPause(int attempt) {
  return kFirstRetryPause * (1 << (attempt - 2));
}

int ExitStatus(const RunOutcome& outcome) {
  return outcome.cancelled         ? kInterrupted
         : outcome.conversionError ? kConversionError
                                   : outcome.code;
}

std::string ExitStatusText(int status) {
  if (status == 0) return kSuccessText;
  for (const ExitStatusRow& row : kExitStatuses) {
    if (row.status == status) return row.text;
  }
  return vcl::FaceText(RunResultText(static_cast<uint16_t>(status)));
}

ReadOnce ReadFlashOnce(const std::string& path, std::shared_ptr<const FlashFile> file) {
  if (!file) {
    auto read = std::make_shared<FlashFile>();
    if (ReadFlashFile(path, *read) == 0) file = std::move(read);
  }
  ReadOnce once{std::move(file), nullptr};
  if (once.file) once.estimates = std::make_shared<RunEstimates>(once.file);
  return once;
}

FlashEnd FlashWithRetries(const FlashRequest& request, RunEvents& events,
                          const std::atomic<bool>& stop, AttemptHooks* hooks) {
  const auto comm = MakeSystemCommApi();
  const auto ports = MakeSystemPortSource();
  FlashEnd end;
  // Without a port of its own, the run goes by the window's choice, the first of its list.
  end.port = request.port.empty() ? FirstCOMPort(*ports) : request.port;
  // The device the attempts are for, as the port list showed it when the first began.
  const PortInfo device = FindPort(*ports, end.port);
  const int attempts = request.retries + 1;
  for (int attempt = 1;; ++attempt) {
    end.attempts = attempt;
    // Taken before the run: a port that is lost on the way is listed no more after it.
    PortInfo port = attempt == 1 ? device : FindPort(*ports, end.port);
    port.Name = end.port;
    SteadyClock clock;
    EventsObserver observer(events, request.estimates);
    Run run(clock, *comm, observer, CancelToken(stop));
    if (hooks) hooks->Started(attempt, port, run, clock);
    end.outcome = run.Execute(end.port, request.file);
    if (end.outcome.cancelled) events.Note(N_("Interrupted; the port is released."));
    end.status = ExitStatus(end.outcome);
    const bool recorded = !hooks || hooks->Ended(attempt, end.status, end.outcome);
    if (attempt == attempts ||
        !WorthAnotherAttempt(end.status, !end.outcome.lostPort.empty(), recorded)) {
      break;
    }
    const auto pause = RetryPause(attempt + 1);
    events.Attempt(attempt + 1, attempts, static_cast<int>(pause / std::chrono::seconds(1)));
    if (!Pause(pause, stop)) {
      events.Note(Format("Interrupted before attempt %s of %s.",
                         {std::to_string(attempt + 1), std::to_string(attempts)}));
      end.status = kInterrupted;
      break;
    }
    end.port = FollowDevice(*ports, device, end.port, events);
  }
  return end;
}

}  // namespace tarnock
