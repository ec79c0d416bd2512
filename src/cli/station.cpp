#include "cli/station.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "cli/flash_port.h"
#include "cli/terminal.h"
#include "common/exit_status.h"
#include "common/sha256.h"
#include "common/translate.h"
#include "estimate/run_estimate.h"
#include "fQuickIni/fQuickIni.h"
#include "flash/file_check.h"
#include "image/flash_image.h"
#include "image/results.h"
#include "run/enable_modes.h"
#include "station/station.h"
#include "vcl/codepage.h"
#include "vcl/vcl.h"

namespace tarnock::cli {
namespace {

void Say(bool json, const std::string& text) {
  std::fputs((vcl::Printable(text) + "\n").c_str(), json ? stderr : stdout);
  std::fflush(json ? stderr : stdout);
}

// Says why the station does not start: the closing message a run would show, and its detail.
int Refuse(uint16_t code, const std::vector<std::string>& detail) {
  std::fprintf(stderr, "%s\n",
               vcl::Printable(Localized(vcl::FaceText(RunResultText(code)))).c_str());
  for (const std::string& line : detail) {
    std::fprintf(stderr, "%s\n", vcl::Printable(Localized(line)).c_str());
  }
  return code;
}

// Checks the file read once as every run will take it; 0, or the status a run would end with.
// `sha256` := the file's digest.
int CheckOnce(const Options& options, const RunInputs& inputs, std::string& sha256) {
  if (!inputs.file) return Refuse(kCannotOpenFile, {});
  const auto image = std::make_unique<FlashImage>();
  SignatureVerdict verdict;
  uint16_t code = 0;
  try {
    TfQIni ini;
    code = TakeFlashFile(ini, *inputs.file, inputs.keys, *image, verdict);
  } catch (const vcl::EConvertError& error) {
    std::fprintf(stderr, "%s\n", vcl::Printable(Localized(vcl::FaceText(error.what()))).c_str());
    return kConversionError;
  }
  if (code == kFileNotApproved) return Refuse(code, {verdict.detail});
  std::vector<std::string> problems =
      code == 0 ? ImageProblems(*image) : std::vector<std::string>{};
  if (code == 0 && !problems.empty()) code = kFileBodyFailed;
  if (code != 0) return Refuse(code, problems);
  sha256 = Sha256Hex(inputs.file->bytes);
  if (!options.expectSha256.empty() && sha256 != options.expectSha256) {
    return Refuse(kFileNotApproved, {Format("the flash file's SHA-256 is %s, not the expected %s",
                                            {sha256, options.expectSha256})});
  }
  Say(options.json,
      Said(N_("Project: %s, SHA-256 %s"), {vcl::FaceText(image->Projectname), sha256}));
  if (verdict.state == SignatureState::kVerified) {
    Say(options.json, Said(N_("Flash file %s"), {Localized(verdict.detail)}));
  }
  for (const uint16_t mode : ListedEnableModes(image->EnableModes)) {
    const EnableModeLine* line = FindEnableMode(mode);
    if (!line) continue;
    const RunEstimate estimate = EstimateRun(*image, mode);
    char seconds[32], number[8];
    std::snprintf(seconds, sizeof seconds, "%.1f", estimate.TotalMs() / 1000);
    std::snprintf(number, sizeof number, "%02X", unsigned{mode});
    Say(options.json,
        Said(N_("Expected time per device: %s s through enable mode %s (%s, %s baud)"),
             {seconds, number, Localized(line->name),
              std::to_string(static_cast<int>(line->baud))}));
  }
  return 0;
}

}  // namespace

int RunStation(const Options& options, const RunInputs& inputs, std::istream& input) {
  std::string sha256;
  if (const int status = CheckOnce(options, inputs, sha256)) return status;
  const std::string results = options.results.empty() ? kDefaultRecordFile : options.results;
  const auto store = OpenRecord(results);
  if (!store) return kNotRecorded;
  Say(options.json, Said(N_("Recording every run in %s"), {ShownTarget(results)}));
  Recorder recorder(*store, results, sha256);
  const FaceKind kind = options.json             ? FaceKind::Json
                        : RedrawsInPlace(stdout) ? FaceKind::StationBoard
                                                 : FaceKind::Lines;
  const auto face = MakeFace(kind, {}, TerminalColumns(stdout));
  recorder.Report(*face);
  {
    StationRuns runs(
        [&](const std::string& port, size_t index) -> std::optional<int> {
          if (options.oncePerSerial && PassOver(port, index, *face, recorder)) return std::nullopt;
          return FlashPort(options, inputs, port, index, *face, nullptr, &recorder);
        },
        [&](const std::string& port, size_t index, const StationTotals& totals) {
          face->Station({index, port}, totals);
        });
    if (options.ports.empty()) {
      WatchPorts(options.matches, runs, gInterrupted);
    } else {
      FlashRounds(
          options.ports, runs, input, [&](const std::string& line) { face->Say(line); },
          gInterrupted);
    }
    runs.JoinAll();
    face->Finish();
    if (kind == FaceKind::Lines) face->Say("Station: " + runs.Totals().Text());
    recorder.Finish(*face);
  }
  if (gInterrupted.load()) return kInterrupted;
  return recorder.Failed() ? kNotRecorded : 0;
}

}  // namespace tarnock::cli
