#include "cli/flash_port.h"

#include <chrono>
#include <cstdio>

#include "ENUM/ENUM.h"
#include "ENUM/port_source.h"
#include "fSyncSer32/comm_api.h"
#include "fSyncSer32/fSyncSer32.h"
#include "run/run.h"
#include "vcl/codepage.h"

namespace tarnock::cli {
namespace {

// The listed port that `name` stands for: by its name, its by-id link, or the device both lead
// to; an empty one when none is listed.
PortInfo FindPort(PortSource& source, const std::string& name) {
  const std::string identity = PortIdentity(name);
  for (const PortInfo& port : source.ListPorts().value_or(std::vector<PortInfo>{})) {
    if (port.Name == name || (!port.ById.empty() && port.ById == name)) return port;
    if (!identity.empty() && PortIdentity(port.Name) == identity) return port;
  }
  return {};
}

}  // namespace

bool TakeTrustedKeys(const Options& options, TrustedKeys& keys) {
  std::string error;
  keys.require = options.requireSignature;
  if (AddTrustedKeys(TrustedKeyFolders(), options.trustedKeys, keys, error)) return true;
  std::fprintf(stderr, "tarnock-cli: %s\n", vcl::Printable(error).c_str());
  return false;
}

bool PrepareRuns(const Options& options, RunInputs& inputs) {
  auto file = std::make_shared<FlashFile>();
  if (ReadFlashFile(FlashFilePath(options), *file) == 0) inputs.file = std::move(file);
  if (!TakeTrustedKeys(options, inputs.keys)) return false;
  for (const std::string& line : inputs.keys.passedOver) {
    std::fprintf(stderr, "tarnock-cli: %s\n", vcl::Printable(line).c_str());
  }
  return true;
}

void Recorder::Add(RunRecord row, RunConsole& console) {
  row.station = station_;
  row.fileSha256 = fileSha256_;
  std::string error;
  if (!store_.Add(row, error)) {
    failed_.store(true);
    console.Note("The run could not be recorded in " + shown_ + ": " + error);
  }
}

void Recorder::Report(Face& face) {
  store_.Notify([&face](const std::string& line) { face.Say(line); });
}

void Recorder::Finish(Face& face) {
  if (const std::string line = store_.Finish(); !line.empty()) face.Say(line);
}

int FlashPort(const Options& options, const RunInputs& inputs, const std::string& port,
              size_t index, Face& face, TraceFile* trace, Recorder* recorder) {
  const std::string started = UtcNow();
  const auto start = std::chrono::steady_clock::now();
  tarnock::SteadyClock clock;
  const auto comm = tarnock::MakeSystemCommApi();
  const auto ports = tarnock::MakeSystemPortSource();
  // Without a port of its own, the run goes by the window's choice, the first of its list.
  const std::string chosen = port.empty() ? FirstCOMPort(*ports) : port;
  RunConsole console(face, {index, chosen});
  Run run(clock, *comm, console, CancelToken(gInterrupted));
  if (trace) trace->Attach(run.Link().Serial(), chosen, clock);
  if (run.Execute(chosen, {nullptr, inputs.file, FlashFilePath(options), inputs.keys}).cancelled) {
    console.Note("Interrupted; the port is released.");
  }
  const int status = console.ExitStatus();
  if (recorder) {
    RunRecord row = console.Record();
    row.started = started;
    row.ended = UtcNow();
    row.durationS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    row.port = chosen;
    const PortInfo info = FindPort(*ports, chosen);
    row.byId = info.ById;
    row.usbSerial = info.SerialNumber;
    row.result = status;
    recorder->Add(std::move(row), console);
  }
  console.Result(status);
  return status;
}

}  // namespace tarnock::cli
