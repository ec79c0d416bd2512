// The console face of a run: status lines, the progress bar, the closing message, and the
// application seam that a run on the console needs.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "Flash_MainUnit/Flash_MainUnit.h"

namespace tarnock::cli {

// Set on Ctrl-C (see CatchInterrupt); every run stops at its next message pass.
extern std::atomic<bool> gInterrupted;

// Thrown out of ProcessMessages once gInterrupted is set; the run does not catch it, so it
// leaves the run at once and its caller releases the port.
struct Interrupted {};

// The process's stdout and stderr, shared by the runs of all ports. Each call writes whole
// lines under one lock, so lines of parallel runs never mix.
class Output {
 public:
  // `bar`: draw a progress bar that redraws its line (one run on a terminal).
  explicit Output(bool bar) : bar_(bar) {}
  bool Bar() const { return bar_; }
  // Writes whole lines (each ending in "\n") to `stream`, after ending an open progress line.
  void Lines(std::FILE* stream, const std::string& lines);
  // Draws `text` as the progress line on stdout: redraws the open one, or, with `newLine`,
  // leaves it on the screen and starts the next.
  void Progress(const std::string& text, bool newLine);

 private:
  const bool bar_;
  std::mutex mutex_;
  bool lineOpen_ = false;
};

// One run on the console: follows the form's status line and gauge, prints its message box.
class RunConsole final : public vcl::TApplication {
 public:
  // `prefix` starts every line ("" for a single port). Call Follow once the form exists.
  RunConsole(Output& output, std::string prefix) : output_(output), prefix_(std::move(prefix)) {}
  // Prints every status change of `form` (and its gauge, when the output draws a bar), and the
  // project name once the flash file is loaded.
  void Follow(TForm1& form);

  // Throws Interrupted once Ctrl-C was pressed; there are no window messages to process.
  void ProcessMessages() override;
  // Prints the text as the window's box shows it, UTF-8, then the detail lines; errors go to
  // stderr, the success message to stdout. Returns at once.
  void MessageDlg(vcl::TMsgDlgType type, const std::string& text,
                  const std::string& detail) override;
  // The console has no window to close and no button that asks for it.
  void Terminate() override {}
  // Prints one line of our own (UTF-8) to stderr.
  void Note(const std::string& text);

 private:
  void ShowStatus(bool newStatus);
  Output& output_;
  const std::string prefix_;
  TForm1* form_ = nullptr;
  std::string caption_;
  bool statusShown_ = false;
};

}  // namespace tarnock::cli
