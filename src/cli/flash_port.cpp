#include "cli/flash_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "ENUM/ENUM.h"
#include "ENUM/port_source.h"
#include "common/sha256.h"
#include "common/translate.h"
#include "fSyncSer32/comm_api.h"
#include "fSyncSer32/fSyncSer32.h"
#include "image/results.h"
#include "run/run.h"
#include "vcl/codepage.h"

namespace tarnock::cli {
namespace {

// The pause before the second attempt; each further one waits twice as long as the one before.
constexpr std::chrono::milliseconds kFirstRetryPause{2000};
// How often a pause looks for Ctrl-C.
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

// The port of `ports` that `name` stands for: by its name, its by-id link, or the device both
// lead to; an empty one when none is listed.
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

}  // namespace

bool TakeTrustedKeys(const Options& options, TrustedKeys& keys) {
  std::string error;
  keys.require = options.requireSignature;
  if (AddTrustedKeys(TrustedKeyFolders(), options.trustedKeys, keys, error)) return true;
  std::fprintf(stderr, "tarnock-cli: %s\n", vcl::Printable(Localized(error)).c_str());
  return false;
}

bool PrepareRuns(const Options& options, RunInputs& inputs) {
  auto file = std::make_shared<FlashFile>();
  if (options.line.empty() && ReadFlashFile(FlashFilePath(options), *file) == 0) {
    inputs.fileSha256 = Sha256Hex(file->bytes);
    inputs.file = std::move(file);
    inputs.estimates = std::make_shared<RunEstimates>(inputs.file);
  }
  if (!TakeTrustedKeys(options, inputs.keys)) return false;
  for (const std::string& line : inputs.keys.passedOver) {
    std::fprintf(stderr, "tarnock-cli: %s\n", vcl::Printable(Localized(line)).c_str());
  }
  return true;
}

std::unique_ptr<ResultStore> OpenRecord(const std::string& target) {
  std::string error;
  auto store = OpenResultStore(target, error);
  if (!store) {
    std::fprintf(
        stderr, "tarnock-cli: %s\n",
        Said(N_("cannot open the record %s: %s"), {ShownTarget(target), Localized(error)}).c_str());
  }
  return store;
}

bool Recorder::Add(RunRecord row, RunConsole& console) {
  row.station = station_;
  std::string error;
  if (store_.Add(row, error)) return true;
  failed_.store(true);
  console.Note(Format("The run could not be recorded in %s: %s", {shown_, error}));
  return false;
}

void Recorder::Report(Face& face) {
  store_.Notify([&face](const std::string& line) { face.Say(line); });
}

void Recorder::Finish(Face& face) {
  if (const std::string line = store_.Finish(); !line.empty()) face.Say(line);
}

std::string FollowDevice(PortSource& source, const PortInfo& device, const std::string& name,
                         const RunId& id, Face& face) {
  const std::vector<PortInfo> ports = source.ListPorts().value_or(std::vector<PortInfo>{});
  if (SameDevice(device, FindPort(ports, name)) != SameDeviceBy::None) return name;
  const PortInfo* now = FindSameDevice(ports, device);
  if (now == nullptr) return name;
  const SameDeviceBy by = SameDevice(device, *now);
  face.Followed(id, now->Name, by,
                by == SameDeviceBy::UsbSerial ? device.SerialNumber : device.UsbPath);
  return now->Name;
}

bool WorthAnotherAttempt(int status, bool portLost, bool recorded) {
  const bool lineFailed = status == kFlashFailed || status == kActivationFailed ||
                          status == kVersionQueryFailed || status == kFeatureQueryFailed;
  // Ctrl-C releases the port as a lost one would be, but it means stop.
  return recorded && status != 0 && status != kInterrupted && status != kConversionError &&
         (lineFailed || portLost);
}

std::chrono::milliseconds RetryPause(int attempt) {
  return kFirstRetryPause * (1 << (attempt - 2));
}

int FlashPort(const Options& options, const RunInputs& inputs, const std::string& port,
              size_t index, Face& face, TraceFile* trace, Recorder* recorder) {
  const auto comm = tarnock::MakeSystemCommApi();
  const auto ports = tarnock::MakeSystemPortSource();
  // Without a port of its own, the run goes by the window's choice, the first of its list.
  const std::string chosen = port.empty() ? FirstCOMPort(*ports) : port;
  const RunId id{index, chosen};
  const int attempts = options.retries + 1;
  // The device the attempts are for, as the port list showed it when the first began.
  const PortInfo device = FindPort(*ports, chosen);
  std::string name = chosen;  // where the device is now
  int status = 0;
  for (int attempt = 1;; ++attempt) {
    const std::string started = UtcNow();
    const auto start = std::chrono::steady_clock::now();
    // Taken before the run: a port that is lost on the way is listed no more after it.
    const PortInfo info = attempt == 1 ? device : FindPort(*ports, name);
    tarnock::SteadyClock clock;
    RunConsole console(face, id, inputs.estimates.get());
    Run run(clock, *comm, console, CancelToken(gInterrupted));
    if (trace) trace->Attach(run.Link().Serial(), name, clock);
    const RunOutcome outcome =
        run.Execute(name, {nullptr, inputs.file, FlashFilePath(options), inputs.keys});
    if (outcome.cancelled) console.Note(N_("Interrupted; the port is released."));
    status = console.ExitStatus();
    bool recorded = true;
    if (recorder) {
      RunRecord row = console.Record();
      row.started = started;
      row.ended = UtcNow();
      row.durationS =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      row.port = name;
      row.byId = info.ById;
      row.usbSerial = info.SerialNumber;
      row.result = status;
      row.attempt = attempt;
      row.fileSha256 = inputs.fileSha256;
      row.releaseId = inputs.releaseId;
      recorded = recorder->Add(std::move(row), console);
    }
    if (attempt == attempts || !WorthAnotherAttempt(status, !outcome.lostPort.empty(), recorded)) {
      break;
    }
    const auto pause = RetryPause(attempt + 1);
    face.Attempt(id, attempt + 1, attempts, static_cast<int>(pause / std::chrono::seconds(1)));
    if (!Pause(pause, gInterrupted)) {
      console.Note(Format("Interrupted before attempt %s of %s.",
                          {std::to_string(attempt + 1), std::to_string(attempts)}));
      status = kInterrupted;
      break;
    }
    name = FollowDevice(*ports, device, name, id, face);
  }
  face.Result(id, status);
  return status;
}

bool PassOver(const RunInputs& inputs, const std::string& port, size_t index, Face& face,
              Recorder& recorder) {
  const auto comm = tarnock::MakeSystemCommApi();
  const auto ports = tarnock::MakeSystemPortSource();
  const PortInfo info = FindPort(*ports, port);
  if (info.SerialNumber.empty() || !recorder.HasPassed(info.SerialNumber)) return false;
  RunRecord row;
  row.started = row.ended = UtcNow();
  row.port = port;
  row.byId = info.ById;
  row.usbSerial = info.SerialNumber;
  row.kind = kRowAlreadyFlashed;
  row.fileSha256 = inputs.fileSha256;
  row.releaseId = inputs.releaseId;
  row.text = "Already flashed: USB serial " + info.SerialNumber + " passed at this station before";
  const RunId id{index, port};
  face.AlreadyFlashed(id, info.SerialNumber);
  RunConsole console(face, id);
  recorder.Add(std::move(row), console);
  return true;
}

}  // namespace tarnock::cli
