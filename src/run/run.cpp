// One flash run, from the flash file to the closing message.
#include "run/run.h"

#include <algorithm>
#include <cstdio>

#include "common/exit_status.h"
#include "common/translate.h"
#include "fSyncSer32/fSyncSer32.h"
#include "image/flash_gate.h"
#include "image/results.h"
#include "link/line_timing.h"
#include "vcl/vcl.h"

namespace tarnock {
namespace {

bool IsActivationCode(uint16_t code) { return code == kActivationFailed || code == kAdapterTooOld; }

// A USB adapter's latency timer at or below this costs a run little next to its line time.
constexpr uint32_t kLowLatencyMs = 2;

// What the adapter's latency timer cost a run of `deliveries` replies, where it was known to
// stay above kLowLatencyMs: each reply waited from the moment it reached the adapter until
// the timer's next beat, on average half the timer. Empty when that comes to less than half
// a second.
std::string LatencyCostLine(const AdapterLatency& latency, uint32_t deliveries) {
  if (latency.ms <= kLowLatencyMs) return {};
  const double seconds = deliveries * (latency.ms / 2.0) / 1000;
  if (seconds < 0.5) return {};
  char rounded[32];
  std::snprintf(rounded, sizeof rounded, "%.0f", seconds);
  return Format(
             "the adapter's latency timer (%s ms) held back the device's replies for about %s s "
             "of this run; to lower it to 1 ms, %s",
             {std::to_string(latency.ms), rounded, latency.howToLower}) +
         "\n";
}

}  // namespace

Run::Run(Clock& clock, CommApi& comm, RunObserver& observer, CancelToken cancel,
         std::function<void()> pump)
    : observer_(observer),
      cancel_(cancel),
      link_(clock, comm, cancel_, std::move(pump)),
      image_(std::make_unique<FlashImage>()) {}

Run::~Run() = default;

uint16_t Run::Load(const std::string& fileName, FlashImage& image, const TrustedKeys& keys) {
  FlashFile file;
  return TakeFile(ReadFlashFile(fileName, file) == 0 ? &file : nullptr, image, keys);
}

uint16_t Run::TakeFile(const FlashFile* file, FlashImage& image, const TrustedKeys& keys) {
  const FileVerdict verdict = PassGate(file, keys, image);
  signature_ = verdict.signature;
  if (signature_.state == SignatureState::kVerified) {
    observer_.FileSigned(signature_.keyId, signature_.trustedComment);
  }
  // A run meets a text that is no number as the conversion error, wherever it stands.
  if (verdict.code == kConversionError) throw vcl::EConvertError(verdict.reasons.back());
  outcome_.fileProblems = verdict.reasons;
  return static_cast<uint16_t>(verdict.code);
}

std::vector<std::string> Run::ImageProblems() const { return tarnock::ImageProblems(*image_); }

std::string Run::LatencyCost() {
  const TSyncSer32& serial = link_.Serial();
  return LatencyCostLine(serial.LatencyTimer(), serial.Deliveries() - deliveriesStart_);
}

void Run::ShowError(uint16_t code) {
  // A user stuck at a failed activation learns from the detail how each mode ended.
  std::string detail;
  if (IsActivationCode(code)) {
    for (const std::string& line : outcome_.activationLog) detail += line + "\n";
  }
  // Whatever the stage made of it, a port that vanished is the cause the user can act on.
  if (!link_.LostPort().empty())
    detail += Format("the port %s was lost during the run: unplugged?", {link_.LostPort()}) + "\n";
  // A refused file names what makes it unsafe, so its maker can mend it.
  for (const std::string& line : outcome_.fileProblems) detail += line + "\n";
  ShowMessage(MessageKind::Error, RunResultText(code), detail + LatencyCost());
}

void Run::ShowStatus(const std::string& text) {
  if (text == status_) return;
  // Once the port is lost no step is taken any more; none is shown as if it were.
  if (link_.CheckLost()) return;
  status_ = text;
  observer_.Status(text, gauge_, Percent());
}

void Run::SetGauge(int value) {
  value = std::clamp(value, 0, kGaugeDone);
  if (value == gauge_) return;
  gauge_ = value;
  observer_.Progress(gauge_, Percent());
}

RunOutcome Run::Execute(const std::string& port, const RunFile& file) {
  outcome_ = {};
  signature_ = {};
  link_.ForgetLostPort();
  link_.SetPort(port);
  deliveriesStart_ = link_.Serial().Deliveries();

  try {
    SetGauge(kGaugeStarted);
    ShowStatus(N_("Initialization"));
    Pause(kStepPauseMs);

    uint16_t code = 0;
    if (file.image) {
      // Loaded by its giver; refused like a file's image when it cannot be programmed as meant.
      *image_ = *file.image;
      outcome_.fileProblems = ImageProblems();
      if (!outcome_.fileProblems.empty()) code = kFileBodyFailed;
    } else if (file.file) {
      code = TakeFile(file.file.get(), *image_, file.keys);
    } else {
      code = Load(file.fileName, *image_, file.keys);
    }
    if (code != 0) {
      ShowError(code);  // the port was never touched
    } else {
      observer_.ProjectLoaded(image_->Projectname);
      SetGauge(kGaugeLoaded);
      code = Stages();
      link_.COMM_Release();
    }
    outcome_.code = code;
  } catch (const vcl::EConvertError& error) {
    // A text that is no number ends the run like any other failure: its message in the error
    // box, the port released (the load has closed the flash file), and the closing page, so a
    // Retry works.
    outcome_.conversionError = true;
    ShowMessage(MessageKind::Error, error.what(), "");
    link_.COMM_Release();
  } catch (const RunCancelled&) {
    outcome_.cancelled = true;
    link_.COMM_Release();
  }
  outcome_.lostPort = link_.LostPort();
  observer_.Finished(outcome_);
  return outcome_;
}

uint16_t Run::Stages() {
  uint16_t code = EnterFlashMode();
  if (code != 0) {
    ShowError(code);
    return code;
  }
  SetGauge(kGaugeActivated);
  LoaderCapabilities caps;
  code = CheckVersions(caps);
  if (code != 0) {
    ShowError(code);
    link_.COMM_FL_ResetDevice();  // leave the refused device running, not in its loader
    return code;
  }
  code = Flash(caps);
  if (code != 0) {
    ShowError(code);
    return code;
  }
  // Whoever reads the box can tell which release went in, and whose.
  const std::string signer =
      signature_.state == SignatureState::kVerified ? signature_.detail + "\n" : "";
  ShowMessage(MessageKind::Information, N_("Flash was successful"), signer + LatencyCost());
  return 0;
}

}  // namespace tarnock
