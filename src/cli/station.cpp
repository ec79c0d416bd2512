#include "cli/station.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/flash_port.h"
#include "cli/terminal.h"
#include "common/exit_status.h"
#include "common/translate.h"
#include "estimate/run_estimate.h"
#include "flash/file_check.h"
#include "image/flash_gate.h"
#include "image/flash_image.h"
#include "image/results.h"
#include "record/heartbeats.h"
#include "record/releases.h"
#include "run/enable_modes.h"
#include "station/heartbeat.h"
#include "station/line_follower.h"
#include "station/station.h"
#include "vcl/codepage.h"
#include "vcl/vcl.h"

namespace tarnock::cli {
namespace {

void Say(bool json, const std::string& text) {
  std::fputs((vcl::Printable(text) + "\n").c_str(), json ? stderr : stdout);
  std::fflush(json ? stderr : stdout);
}

// Says why the file is refused: the closing message a run would show, and its detail.
int Refuse(uint16_t code, const std::vector<std::string>& detail) {
  std::fprintf(stderr, "%s\n",
               vcl::Printable(Localized(vcl::FaceText(RunResultText(code)))).c_str());
  for (const std::string& line : detail) {
    std::fprintf(stderr, "%s\n", vcl::Printable(Localized(line)).c_str());
  }
  return code;
}

// Checks the file read once as every run will take it; 0, or the status a run would end with.
// `sha256` := the file's digest, `project` := its project in UTF-8.
int CheckOnce(const Options& options, const RunInputs& inputs, std::string& sha256,
              std::string& project) {
  const auto image = std::make_unique<FlashImage>();
  FileVerdict verdict;
  std::optional<std::string_view> expected;
  if (!options.expectSha256.empty()) expected = options.expectSha256;
  if (const int status = CheckAsRun(inputs.file.get(), inputs.keys, *image, verdict, expected)) {
    return status;
  }
  sha256 = inputs.fileSha256;
  project = vcl::Cp1252ToUtf8(image->Projectname);
  Say(options.json,
      Said(N_("Project: %s, SHA-256 %s"), {vcl::FaceText(image->Projectname), sha256}));
  if (verdict.signature.state == SignatureState::kVerified) {
    Say(options.json, Said(N_("Flash file %s"), {Localized(verdict.signature.detail)}));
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

// What each run of a station takes: its own file, or the release its line has when it starts,
// with the estimates of that release's runs made once.
class LineInputs {
 public:
  LineInputs(const RunInputs& inputs, LineFollower* follower)
      : inputs_(inputs), follower_(follower) {}
  RunInputs Take() {
    if (!follower_) return inputs_;
    const std::shared_ptr<const LineState> state = follower_->Current();
    const std::lock_guard lock(mutex_);
    if (state != state_) {
      state_ = state;
      estimates_ = state->file ? std::make_shared<RunEstimates>(state->file) : nullptr;
    }
    RunInputs taken;
    taken.keys = inputs_.keys;
    taken.file = state->file;
    if (state->file) {
      taken.fileSha256 = state->release.sha256;
      taken.releaseId = state->release.id;
    }
    taken.estimates = estimates_;
    return taken;
  }

 private:
  const RunInputs& inputs_;
  LineFollower* const follower_;
  std::mutex mutex_;
  std::shared_ptr<const LineState> state_;
  std::shared_ptr<RunEstimates> estimates_;
};

}  // namespace

int CheckAsRun(const FlashFile* file, const TrustedKeys& keys, FlashImage& image,
               FileVerdict& verdict, std::optional<std::string_view> expectSha256) {
  verdict = PassGate(file, keys, image, expectSha256);
  if (verdict.code == kConversionError) {
    std::fprintf(stderr, "%s\n",
                 vcl::Printable(Localized(vcl::FaceText(verdict.reasons.back()))).c_str());
    return kConversionError;
  }
  return verdict.code != 0 ? Refuse(static_cast<uint16_t>(verdict.code), verdict.reasons) : 0;
}

int RunStation(const Options& options, const RunInputs& inputs, std::istream& input) {
  std::string sha256, project;  // of the station's own file
  if (options.line.empty()) {
    if (const int status = CheckOnce(options, inputs, sha256, project)) return status;
  }
  StationBeat station;
  station.station = HostName();
  station.started = UtcNow();
  for (const std::string& port : options.ports.empty() ? options.matches : options.ports) {
    station.ports += (station.ports.empty() ? "" : ", ") + port;
  }
  const std::string results = options.results.empty() ? kDefaultRecordFile : options.results;
  const auto store = OpenRecord(results);
  if (!store) return kNotRecorded;
  Say(options.json, Said(N_("Recording every run in %s"), {ShownTarget(results)}));
  Recorder recorder(*store, results);
  const FaceKind kind = options.json             ? FaceKind::Json
                        : RedrawsInPlace(stdout) ? FaceKind::StationBoard
                                                 : FaceKind::Lines;
  const auto face = MakeFace(kind, {}, TerminalColumns(stdout));
  recorder.Report(*face);
  {
    std::unique_ptr<LineFollower> follower;
    if (!options.line.empty()) {
      follower = std::make_unique<LineFollower>(
          OpenReleaseFeed(results, options.line), options.line, inputs.keys,
          ReleaseCopyPath(std::filesystem::current_path(), options.line),
          [&face](const LineState& state) { face->Release(state); });
    }
    LineInputs line(inputs, follower.get());
    std::unique_ptr<HeartbeatThread> heart;  // made before the first run, stopped after the last
    StationRuns runs(
        [&](const std::string& port, size_t index) -> std::optional<int> {
          heart->Nudge();
          // Taken once: a release published meanwhile waits for the next device.
          const RunInputs taken = line.Take();
          if (options.oncePerSerial && PassOver(taken, port, index, *face, recorder)) {
            return std::nullopt;
          }
          return FlashPort(options, taken, port, index, *face, nullptr, &recorder);
        },
        [&](const std::string& port, size_t index, const StationTotals& totals) {
          heart->Nudge();
          face->Station({index, port}, totals);
        },
        [&] { return !follower || follower->Current()->file != nullptr; });
    heart = std::make_unique<HeartbeatThread>(OpenHeartbeats(results), [&] {
      StationBeat beat = station;
      if (follower) {
        const std::shared_ptr<const LineState> state = follower->Current();
        beat.line = options.line;
        if (state->file) {
          beat.fileSha256 = state->release.sha256;
          beat.project = state->release.project;
          beat.releaseId = state->release.id;
        }
      } else {
        beat.fileSha256 = sha256;
        beat.project = project;
      }
      const StationTotals totals = runs.Totals();
      beat.inFlight = runs.InFlight();
      beat.passed = totals.passed;
      beat.failed = totals.failed;
      beat.alreadyFlashed = totals.alreadyFlashed;
      return beat;
    });
    if (options.ports.empty()) {
      WatchPorts(options.matches, runs, gInterrupted);
    } else {
      FlashRounds(
          options.ports, runs, input, [&](const std::string& line) { face->Say(line); },
          gInterrupted);
    }
    runs.JoinAll();
    heart->Stop();
    follower.reset();  // no news after the face's last word
    face->Finish();
    if (kind == FaceKind::Lines) face->Say("Station: " + runs.Totals().Text());
    recorder.Finish(*face);
  }
  if (gInterrupted.load()) return kInterrupted;
  return recorder.Failed() ? kNotRecorded : 0;
}

}  // namespace tarnock::cli
