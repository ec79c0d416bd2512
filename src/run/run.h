// One flash run without a window: the flash file taken, the loader brought up through the
// file's enable modes, the device checked, programmed and reset. It tells a RunObserver what
// happens and returns how it ended. A window, the console, the station and the run estimate
// all run it; each gives it its clock, comm API, port and observer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/flash_image.h"
#include "link/device_link.h"
#include "link/loader_features.h"
#include "run/run_observer.h"
#include "signature/trust.h"

namespace tarnock {

// The gauge's full scale: a run moves it from 0 to this.
inline constexpr int kGaugeDone = 1000;

// Where a run takes its flash image from: `image` already loaded when given; else the bytes of
// `file`, read once by whoever runs; else the file `fileName`, read by the run. `keys`: the keys
// its signature is checked against (an image given is not checked).
struct RunFile {
  const FlashImage* image = nullptr;
  std::shared_ptr<const FlashFile> file;
  std::string fileName = kFlashFileName;
  TrustedKeys keys;
};

class Run {
 public:
  // Every argument must outlive the run. `pump` keeps a window's messages going while the run
  // waits; `cancel` is looked at wherever it waits.
  Run(Clock& clock, CommApi& comm, RunObserver& observer, CancelToken cancel = {},
      std::function<void()> pump = {});
  ~Run();

  // One run on `port`: the flash file taken, then the stages; the closing message and
  // Finished are told on every way out, a cancel included, and the port is released.
  RunOutcome Execute(const std::string& port, const RunFile& file);

  DeviceLink& Link() { return link_; }
  // The image the stages program; a run loads into it (held here, so that no image memory is
  // allocated per run).
  FlashImage& Image() { return *image_; }
  // How the last run, or the stages called since, went so far.
  const RunOutcome& Outcome() const { return outcome_; }

  // Stages. Activation: 0, 203, 204. Check: 0, 205-210, with `caps` := what the loader can
  // do. Programming with those: 0, 1.
  uint16_t EnterFlashMode();
  uint16_t CheckVersions(LoaderCapabilities& caps);
  uint16_t Flash(const LoaderCapabilities& caps);

  // Flash file: the file read once and passed through the gate (PassGate) under `keys` into
  // `image`: 0, 200-202, 211; raises the conversion error for a text that is no number.
  uint16_t Load(const std::string& fileName, FlashImage& image, const TrustedKeys& keys);
  // ImageProblems of Image(): why the loaded image is unsafe to program, empty when it is
  // not. A run refuses an image with problems before it opens the port (202, with these lines
  // as the message's detail); Flash refuses it with 1.
  std::vector<std::string> ImageProblems() const;

 private:
  // Where the gauge stands after each step of a run, out of kGaugeDone: programming moves it
  // from kGaugeProgramming over kGaugeProgrammingSpan by its lines.
  static constexpr int kGaugeStarted = 10;
  static constexpr int kGaugeLoaded = 20;
  static constexpr int kGaugeActivated = 30;
  static constexpr int kGaugeProgramming = 40;
  static constexpr int kGaugeProgrammingSpan = 940;
  static constexpr int kGaugeBeforeReset = 990;

  // The stages after the file is taken; the code of the first that fails.
  uint16_t Stages();
  // The gate's verdict on `file` (nullptr: it could not be read) into `image` under `keys`: its
  // reasons go to the outcome's file problems, a verified signer to the observer; a text that
  // is no number is raised as the conversion error.
  uint16_t TakeFile(const FlashFile* file, FlashImage& image, const TrustedKeys& keys);
  void Pause(uint32_t ms) { link_.Pause(ms); }
  void ShowError(uint16_t code);
  // Gauge := kGaugeProgrammingSpan / total * done, rounded half to even, + kGaugeProgramming.
  void ShowFlashProgress(int32_t done, int32_t total);
  // Runs enable mode `number` (1-9) step by step until a step fails; logs how it ended.
  void RunEnableMode(uint16_t number, bool& loaderAnswered, bool& adapterTooOld);
  // The status line, told to the observer when it changes, until the port is found lost: the
  // stages then run out without a step shown or waited for (the link's waits and exchanges
  // return at once), each with the code it gives a line that failed.
  void ShowStatus(const std::string& text);
  // The gauge, told to the observer when it changes.
  void SetGauge(int value);
  int Percent() const { return gauge_ * 100 / kGaugeDone; }
  void ShowMessage(MessageKind kind, const std::string& text, const std::string& detail) {
    observer_.Message(kind, text, detail);
  }
  // What the adapter's latency timer cost this run, as a detail line; empty when little.
  std::string LatencyCost();

  RunObserver& observer_;
  CancelToken cancel_;
  DeviceLink link_;
  std::unique_ptr<FlashImage> image_;
  RunOutcome outcome_;
  SignatureVerdict signature_;    // what the last run's signature check said
  uint32_t deliveriesStart_ = 0;  // the serial port's deliveries when the run started
  std::string status_;
  int gauge_ = 0;
};

}  // namespace tarnock
