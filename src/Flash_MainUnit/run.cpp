// One flash run, from the flash file to the closing page.
#include <cstdio>

#include "Flash_MainUnit/Flash_MainUnit.h"
#include "Flash_MainUnit/line_timing.h"
#include "Flash_MainUnit/results.h"
#include "fQuickIni/fQuickIni.h"
#include "fSyncSer32/fSyncSer32.h"

namespace {

bool IsActivationCode(uint16_t code) {
  return code == tarnock::kActivationFailed || code == tarnock::kAdapterTooOld;
}

// A USB adapter's latency timer at or below this costs a run little next to its line time.
constexpr uint32_t kLowLatencyMs = 2;

// What the adapter's latency timer cost a run of `deliveries` replies, where it was known to
// stay above kLowLatencyMs: each reply waited from the moment it reached the adapter until
// the timer's next beat, on average half the timer. Empty when that comes to less than half
// a second.
std::string LatencyCostLine(const tarnock::AdapterLatency& latency, uint32_t deliveries) {
  if (latency.ms <= kLowLatencyMs) return {};
  const double seconds = deliveries * (latency.ms / 2.0) / 1000;
  if (seconds < 0.5) return {};
  char line[160];
  std::snprintf(line, sizeof line,
                "the adapter's latency timer (%u ms) held back the device's replies for about "
                "%.0f s of this run; to lower it to 1 ms, ",
                latency.ms, seconds);
  return line + latency.howToLower + "\n";
}

}  // namespace

void TForm1::COMM_ErrorToText(uint16_t code, std::string& text) {
  text = tarnock::RunResultText(code);
}

uint16_t TForm1::INI_Load(const std::string& fileName, tarnock::FlashImage& image) {
  tarnock::FlashFile file;
  if (const uint16_t code = tarnock::ReadFlashFile(fileName, file)) return code;
  return TakeFile(file, image);
}

uint16_t TForm1::TakeFile(const tarnock::FlashFile& file, tarnock::FlashImage& image) {
  const uint16_t code = tarnock::TakeFlashFile(*Ini, file, TrustedKeys, image, Signature);
  if (code == tarnock::kFileNotApproved) {
    FileProblems.push_back(Signature.detail);
  } else if (Signature.state == tarnock::SignatureState::kVerified) {
    observer_->FileSigned(Signature.keyId, Signature.trustedComment);
  }
  return code;
}

std::vector<std::string> TForm1::INI_ImageProblems() const {
  return tarnock::ImageProblems(FlashData);
}

void TForm1::ShowError(uint16_t code) {
  std::string text;
  COMM_ErrorToText(code, text);
  // A user stuck at a failed activation learns from the detail how each mode ended.
  std::string detail;
  if (IsActivationCode(code)) {
    for (const std::string& line : ActivationLog) detail += line + "\n";
  }
  // Whatever the stage made of it, a port that vanished is the cause the user can act on.
  if (!LostPort.empty())
    detail += "the port " + LostPort + " was lost during the run: unplugged?\n";
  // A refused file names what makes it unsafe, so its maker can mend it.
  for (const std::string& line : FileProblems) detail += line + "\n";
  detail += LatencyCostLine(Serial->LatencyTimer(), Serial->Deliveries() - RunDeliveriesStart);
  ShowMessage(vcl::TMsgDlgType::mtError, text, detail);
}

void TForm1::ShowMessage(vcl::TMsgDlgType type, const std::string& text,
                         const std::string& detail) {
  observer_->Message(type == vcl::TMsgDlgType::mtError ? tarnock::MessageKind::Error
                                                       : tarnock::MessageKind::Information,
                     text, detail);
  platform_.app.MessageDlg(type, text, detail);
}

void TForm1::ShowStatus(const std::string& text) {
  if (text == lFlash_Status->Caption()) return;
  lFlash_Status->SetCaption(text);
  observer_->Status(text, pbFlash->Progress(), pbFlash->PercentDone());
}

void TForm1::SetGauge(int value) {
  const int before = pbFlash->Progress();
  pbFlash->SetProgress(value);
  if (pbFlash->Progress() != before)
    observer_->Progress(pbFlash->Progress(), pbFlash->PercentDone());
}

void TForm1::COMM_FlashProcess() { FlashProcess(nullptr); }

void TForm1::COMM_FlashProcess(const tarnock::FlashImage& image) { FlashProcess(&image); }

void TForm1::FlashProcess(const tarnock::FlashImage* given) {
  RunResult = 0;
  RunConversionError = false;
  ActivationLog.clear();
  LostPort.clear();
  FileProblems.clear();
  Signature = {};
  RunDeliveriesStart = Serial->Deliveries();

  stHelp->SetCaption("Please wait...");
  bFlash_Next->Hide();
  SetGauge(kGaugeStarted);
  ShowStatus("Initialization");
  Pause(tarnock::kStepPauseMs);

  try {
    uint16_t code = 0;
    if (given) {
      FlashData = *given;
    } else if (FlashFileRead) {
      code = TakeFile(*FlashFileRead, FlashData);
    } else {
      code = INI_Load(FlashFileName, FlashData);
    }
    if (code == 0) {
      // An image that cannot be programmed as the file means it is refused before the port
      // is opened: the device is never left half programmed in its loader.
      FileProblems = INI_ImageProblems();
      if (!FileProblems.empty()) code = tarnock::kFileBodyFailed;
    }
    if (code != 0) {
      ShowError(code);  // the port was never touched
    } else {
      SetCaption(FlashData.Projectname);
      observer_->ProjectLoaded(FlashData.Projectname);
      SetGauge(kGaugeLoaded);
      code = COMM_DO_EnterFlashMode();
      if (code != 0) {
        ShowError(code);
      } else {
        SetGauge(kGaugeActivated);
        code = COMM_DO_CheckVersions();
        if (code != 0) {
          ShowError(code);
          COMM_FL_ResetDevice();  // leave the refused device running, not in its loader
        } else {
          code = COMM_DO_Flash();
          if (code != 0) {
            ShowError(code);
          } else {
            // Whoever reads the box can tell which release went in, and whose.
            const std::string signer = Signature.state == tarnock::SignatureState::kVerified
                                           ? Signature.detail + "\n"
                                           : "";
            ShowMessage(vcl::TMsgDlgType::mtInformation, "Flash was successful",
                        signer + LatencyCostLine(Serial->LatencyTimer(),
                                                 Serial->Deliveries() - RunDeliveriesStart));
          }
        }
      }
      COMM_Release();
    }
    RunResult = code;
  } catch (const vcl::EConvertError& error) {
    // A text that is no number ends the run like any other failure: its message in the error
    // box, the port released (the load has closed the flash file), and the closing page, so a
    // Retry works.
    RunConversionError = true;
    ShowMessage(vcl::TMsgDlgType::mtError, error.what(), "");
    COMM_Release();
  }

  stHelp->SetCaption("Please select...");
  pFlash->Hide();
  pClose->Show();
  bClose_Retry->SetFocus();
  observer_->Finished(RunResult, RunConversionError);
}
