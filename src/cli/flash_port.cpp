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

bool TakeTrustedKeys(const Options& options, TrustedKeys& keys) {
  std::string error;
  keys.require = options.requireSignature;
  if (AddTrustedKeys(TrustedKeyFolders(), options.trustedKeys, keys, error)) return true;
  std::fprintf(stderr, "tarnock-cli: %s\n", vcl::Printable(Localized(error)).c_str());
  return false;
}

bool PrepareRuns(const Options& options, RunInputs& inputs) {
  if (options.line.empty()) {
    ReadOnce once = ReadFlashOnce(FlashFilePath(options));
    if (once.file) inputs.fileSha256 = Sha256Hex(once.file->bytes);
    inputs.file = std::move(once.file);
    inputs.estimates = std::move(once.estimates);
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

namespace {

// What the console does around each attempt: the trace of its line, its row in the record.
class ConsoleAttempts final : public AttemptHooks {
 public:
  ConsoleAttempts(RunConsole& console, const RunInputs& inputs, TraceFile* trace,
                  Recorder* recorder)
      : console_(console), inputs_(inputs), trace_(trace), recorder_(recorder) {}

  void Started(int /*attempt*/, const PortInfo& port, Run& run, Clock& clock) override {
    console_.Restart();
    port_ = port;
    started_ = UtcNow();
    start_ = std::chrono::steady_clock::now();
    if (trace_) trace_->Attach(run.Link().Serial(), port_.Name, clock);
  }

  bool Ended(int attempt, int status, const RunOutcome& outcome) override {
    if (!recorder_) return true;
    RunRecord row = console_.Record();
    row.started = started_;
    row.ended = UtcNow();
    row.durationS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    row.port = port_.Name;
    row.byId = port_.ById;
    row.usbSerial = port_.SerialNumber;
    if (outcome.enableMode != 0) row.enableMode = outcome.enableMode;
    row.result = status;
    row.attempt = attempt;
    row.fileSha256 = inputs_.fileSha256;
    row.releaseId = inputs_.releaseId;
    return recorder_->Add(std::move(row), console_);
  }

 private:
  RunConsole& console_;
  const RunInputs& inputs_;
  PortInfo port_;  // the attempt's, as listed before it ran: a lost port is listed no more
  TraceFile* const trace_;
  Recorder* const recorder_;
  std::string started_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

int FlashPort(const Options& options, const RunInputs& inputs, const std::string& port,
              size_t index, Face& face, TraceFile* trace, Recorder* recorder) {
  // Without a port of its own, the run goes by the window's choice, the first of its list.
  const std::string chosen = port.empty() ? FirstCOMPort(*tarnock::MakeSystemPortSource()) : port;
  const RunId id{index, chosen};
  RunConsole console(face, id);
  ConsoleAttempts hooks(console, inputs, trace, recorder);
  const FlashRequest request{chosen,
                             {nullptr, inputs.file, FlashFilePath(options), inputs.keys},
                             options.retries,
                             inputs.estimates.get()};
  const int status = FlashWithRetries(request, console, gInterrupted, &hooks).status;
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
