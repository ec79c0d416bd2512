#include "cli/station.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "Flash_MainUnit/enable_modes.h"
#include "Flash_MainUnit/flash_image.h"
#include "Flash_MainUnit/results.h"
#include "cli/check_file.h"
#include "cli/exit_status.h"
#include "cli/flash_port.h"
#include "cli/glob.h"
#include "cli/port_watch.h"
#include "cli/sha256.h"
#include "cli/terminal.h"
#include "devsim/run_estimate.h"
#include "fQuickIni/fQuickIni.h"
#include "vcl/codepage.h"

namespace tarnock::cli {
namespace {

namespace fs = std::filesystem;

// How often the station looks for Ctrl-C and for runs that ended.
constexpr int kWakeMs = 250;
// How often it reads the port list without a sign of change, in case a change went unseen.
constexpr int kRescanMs = 2000;

void Say(bool json, const std::string& text) {
  std::fputs((vcl::Printable(text) + "\n").c_str(), json ? stderr : stdout);
  std::fflush(json ? stderr : stdout);
}

// Says why the station does not start: the closing message a run would show, and its detail.
int Refuse(uint16_t code, const std::vector<std::string>& detail) {
  std::fprintf(stderr, "%s\n", vcl::Printable(vcl::FaceText(RunResultText(code))).c_str());
  for (const std::string& line : detail) std::fprintf(stderr, "%s\n", vcl::Printable(line).c_str());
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
    std::fprintf(stderr, "%s\n", vcl::Printable(vcl::FaceText(error.what())).c_str());
    return kConversionError;
  }
  if (code == kFileNotApproved) return Refuse(code, {verdict.detail});
  std::vector<std::string> problems =
      code == 0 ? ImageProblems(*image) : std::vector<std::string>{};
  if (code == 0 && !problems.empty()) code = kFileBodyFailed;
  if (code != 0) return Refuse(code, problems);
  sha256 = Sha256Hex(inputs.file->bytes);
  if (!options.expectSha256.empty() && sha256 != options.expectSha256) {
    return Refuse(kFileNotApproved, {"the flash file's SHA-256 is " + sha256 +
                                     ", not the expected " + options.expectSha256});
  }
  Say(options.json, "Project: " + vcl::FaceText(image->Projectname) + ", SHA-256 " + sha256);
  if (verdict.state == SignatureState::kVerified) Say(options.json, "Flash file " + verdict.detail);
  for (const uint16_t mode : ListedEnableModes(image->EnableModes)) {
    const EnableModeLine* line = FindEnableMode(mode);
    if (!line) continue;
    const devsim::RunEstimate estimate = devsim::EstimateRun(*image, mode);
    char text[160];
    std::snprintf(text, sizeof text,
                  "Expected time per device: %.1f s through enable mode %02X (%s, %d baud)",
                  estimate.TotalMs() / 1000, unsigned{mode}, line->name,
                  static_cast<int>(line->baud));
    Say(options.json, text);
  }
  return 0;
}

// The runs under way, each on a thread of its own, and the totals of those that ended.
class Runs {
 public:
  Runs(const Options& options, const RunInputs& inputs, Face& face, Recorder& recorder)
      : options_(options), inputs_(inputs), face_(face), recorder_(recorder) {}
  ~Runs() { JoinAll(); }

  void Start(const std::string& port) {
    const std::lock_guard lock(mutex_);
    const size_t index = next_++;
    running_[port] = std::thread([this, port, index] { Run(port, index); });
  }
  bool Running(const std::string& port) {
    const std::lock_guard lock(mutex_);
    return running_.count(port) > 0;
  }
  // The ports whose run ended since the last call.
  std::vector<std::string> Ended() {
    std::vector<std::pair<std::string, std::thread>> ended;
    {
      const std::lock_guard lock(mutex_);
      for (const std::string& port : ended_) {
        ended.emplace_back(port, std::move(running_[port]));
        running_.erase(port);
      }
      ended_.clear();
    }
    std::vector<std::string> ports;
    for (auto& [port, thread] : ended) {
      thread.join();
      ports.push_back(port);
    }
    return ports;
  }
  // Waits until every run under way has ended.
  void JoinAll() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_.size() == running_.size(); });
    lock.unlock();
    Ended();
  }
  StationTotals Totals() {
    const std::lock_guard lock(mutex_);
    return TotalsLocked();
  }

 private:
  StationTotals TotalsLocked() const {
    StationTotals totals = totals_;
    totals.elapsedS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return totals;
  }
  void Run(const std::string& port, size_t index) {
    const int status = FlashPort(options_, inputs_, port, index, face_, nullptr, &recorder_);
    StationTotals totals;
    {
      const std::lock_guard lock(mutex_);
      ++(status == 0 ? totals_.passed : totals_.failed);
      totals = TotalsLocked();
      ended_.push_back(port);
    }
    face_.Station({index, port}, totals);
    changed_.notify_all();
  }

  const Options& options_;
  const RunInputs& inputs_;
  Face& face_;
  Recorder& recorder_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::thread> running_;  // by port; a finished one until Ended()
  std::vector<std::string> ended_;
  size_t next_ = 0;
  StationTotals totals_;
};

// Flashes every matching port that appears, once per appearance, until Ctrl-C.
void Watch(const Options& options, Runs& runs) {
  const auto source = MakeSystemPortSource();
  const auto watch = MakePortWatch();
  std::set<std::string> done;  // ports whose run ended and that have not gone since
  auto lastScan = std::chrono::steady_clock::now() - std::chrono::hours(1);
  bool changed = true;
  while (!gInterrupted.load()) {
    for (const std::string& port : runs.Ended()) {
      done.insert(port);
      changed = true;  // it may have gone while its run ended
    }
    const auto now = std::chrono::steady_clock::now();
    if (changed || now - lastScan >= std::chrono::milliseconds(kRescanMs)) {
      lastScan = now;
      const auto ports = source->ListPorts().value_or(std::vector<PortInfo>{});
      std::set<std::string> present;
      for (const PortInfo& port : ports) present.insert(port.Name);
      std::erase_if(done, [&](const std::string& port) { return !present.count(port); });
      for (const PortInfo& port : ports) {
        if (IsStationPort(port, options.matches) && !done.count(port.Name) &&
            !runs.Running(port.Name)) {
          runs.Start(port.Name);
        }
      }
    }
    changed = watch->Wait(kWakeMs);
  }
}

// Flashes the named ports, all at once, at each line read; "q" or the input's end stops.
void Rounds(const Options& options, Runs& runs, Face& face, std::istream& input) {
  std::string names;
  for (const std::string& port : options.ports) names += (names.empty() ? "" : ", ") + port;
  for (std::string line; !gInterrupted.load();) {
    face.Say("Press Enter to flash " + names + "; q and Enter to end.");
    if (!std::getline(input, line) || line == "q" || gInterrupted.load()) break;
    for (const std::string& port : options.ports) runs.Start(port);
    runs.JoinAll();
  }
}

}  // namespace

bool IsStationPort(const PortInfo& port, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return port.Kind == PortKind::Usb || port.Kind == PortKind::Simulator;
  const std::string texts[] = {port.Name, fs::path(port.Name).filename().string(), port.ById,
                               fs::path(port.ById).filename().string(), port.UsbId};
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      if (!text.empty() && GlobMatch(pattern, text)) return true;
    }
  }
  return false;
}

int RunStation(const Options& options, const RunInputs& inputs, std::istream& input) {
  std::string sha256;
  if (const int status = CheckOnce(options, inputs, sha256)) return status;
  const std::string results = options.results.empty() ? kDefaultRecordFile : options.results;
  std::string error;
  const auto store = OpenResultStore(results, error);
  if (!store) {
    std::fprintf(stderr, "tarnock-cli: cannot open the record %s: %s\n",
                 ShownTarget(results).c_str(), error.c_str());
    return kNotRecorded;
  }
  Say(options.json, "Recording every run in " + ShownTarget(results));
  Recorder recorder(*store, results, sha256);
  const FaceKind kind = options.json             ? FaceKind::Json
                        : RedrawsInPlace(stdout) ? FaceKind::StationBoard
                                                 : FaceKind::Lines;
  const auto face = MakeFace(kind, {}, TerminalColumns(stdout));
  recorder.Report(*face);
  {
    Runs runs(options, inputs, *face, recorder);
    if (options.ports.empty()) {
      Watch(options, runs);
    } else {
      Rounds(options, runs, *face, input);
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
