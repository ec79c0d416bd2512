// tarnock-cli: the flash run with a console face. See --help for the options.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "ENUM/adapter_tuning.h"
#include "ENUM/port_source.h"
#include "cli/check_file.h"
#include "cli/console.h"
#include "cli/flash_port.h"
#include "cli/interrupt.h"
#include "cli/list_ports.h"
#include "cli/options.h"
#include "cli/release_mode.h"
#include "cli/report_mode.h"
#include "cli/station.h"
#include "cli/terminal.h"
#include "cli/trace.h"
#include "common/command_line.h"
#include "common/exit_status.h"
#include "common/translate.h"
#include "common/utf8_console.h"

namespace {

using tarnock::kInterrupted;
using tarnock::kUsageError;
using tarnock::cli::Options;

tarnock::cli::FaceKind ChooseFace(const Options& options, size_t ports) {
  using tarnock::cli::FaceKind;
  if (options.json) return FaceKind::Json;
  if (!tarnock::cli::RedrawsInPlace(stdout)) return FaceKind::Lines;
  return ports > 1 ? FaceKind::Board : FaceKind::Bar;
}

}  // namespace

int main(int argc, char** argv) {
  tarnock::UseUtf8Console();
  const auto parsed = tarnock::cli::ParseOptions({argv + 1, argv + argc}, std::cout, std::cerr);
  if (!parsed.options) return parsed.status;
  const Options& options = *parsed.options;
  if (options.listPorts) {
    tarnock::cli::ListPorts(*tarnock::MakeSystemPortSource(), *tarnock::MakeSystemCommApi(),
                            options.verbose, std::cout, std::cerr);
    return 0;
  }
  if (!options.tuneAdapter.empty()) {
    const tarnock::Tuning tuning =
        tarnock::TuneAdapter(options.tuneAdapter, options.latencyMs, options.elevated);
    for (const std::string& line : tuning.lines) {
      std::fprintf(tuning.done ? stdout : stderr, "%s\n", tarnock::Localized(line).c_str());
    }
    return tuning.done ? 0 : tarnock::kNotTuned;
  }
  if (options.report) return tarnock::cli::Report(options, std::cout, std::cerr);
  if (!options.serve.empty()) return tarnock::cli::Serve(options, std::cout, std::cerr);
  if (options.checkOnly) {
    tarnock::TrustedKeys keys;
    if (!tarnock::cli::TakeTrustedKeys(options, keys)) return kUsageError;
    return tarnock::cli::CheckFile(options.checkFile, keys, options.json);
  }
  if (options.releases) return tarnock::cli::ListLineReleases(options, std::cout, std::cerr);
  if (options.withdraw != 0) return tarnock::cli::Withdraw(options, std::cout, std::cerr);
  tarnock::cli::RunInputs inputs;
  if (!tarnock::cli::PrepareRuns(options, inputs)) return kUsageError;
  if (!options.publish.empty()) return tarnock::cli::Publish(options, inputs, std::cout, std::cerr);

  std::unique_ptr<tarnock::cli::TraceFile> trace;
  if (!options.trace.empty()) {
    trace = std::make_unique<tarnock::cli::TraceFile>(options.trace);
    if (!trace->Ok()) {
      std::fprintf(
          stderr, "tarnock-cli: %s\n",
          tarnock::cli::Said(tarnock::N_("cannot write the trace file '%s'"), {options.trace})
              .c_str());
      return kUsageError;
    }
  }

  tarnock::cli::CatchInterrupt();
  if (options.station) return tarnock::cli::RunStation(options, inputs, std::cin);

  std::unique_ptr<tarnock::ResultStore> store;
  std::unique_ptr<tarnock::cli::Recorder> recorder;
  if (!options.results.empty()) {
    store = tarnock::cli::OpenRecord(options.results);
    if (!store) return tarnock::kNotRecorded;
    recorder = std::make_unique<tarnock::cli::Recorder>(*store, options.results);
  }

  const std::vector<std::string> ports =
      options.ports.empty() ? std::vector<std::string>{""} : options.ports;
  const auto face = tarnock::cli::MakeFace(ChooseFace(options, ports.size()), ports,
                                           tarnock::cli::TerminalColumns(stdout));
  if (recorder) recorder->Report(*face);
  std::vector<int> statuses(ports.size());
  const auto run = [&](size_t i) {
    statuses[i] =
        tarnock::cli::FlashPort(options, inputs, ports[i], i, *face, trace.get(), recorder.get());
  };
  if (ports.size() == 1) {
    run(0);
  } else {
    std::vector<std::thread> runs;
    for (size_t i = 0; i < ports.size(); ++i) runs.emplace_back(run, i);
    for (auto& thread : runs) thread.join();
  }
  face->Finish();
  if (recorder) recorder->Finish(*face);
  if (std::find(statuses.begin(), statuses.end(), kInterrupted) != statuses.end()) {
    return kInterrupted;
  }
  const auto failed = std::find_if(statuses.begin(), statuses.end(), [](int s) { return s != 0; });
  if (failed != statuses.end()) return *failed;
  return recorder && recorder->Failed() ? tarnock::kNotRecorded : 0;
}
